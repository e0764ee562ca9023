/*
 * Builds track lists, either the built-in one or one parsed from text. parseTrackList cuts the
 * text at commas, splits each item at its colon and hands the part after it to parseSeconds. The
 * first bad item ends parsing with its message, so a caller never gets a partial list.
 */
#include "track_list.h"

#include <charconv>

namespace tavlo::sim {

namespace {

constexpr std::chrono::milliseconds kMaxLength = std::chrono::hours(10);

}  // namespace

// Digits only: std::from_chars for double would accept exponents and "inf".
std::variant<std::chrono::milliseconds, std::string> parseSeconds(std::string_view text) {
  const auto dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  auto allDigits = [](std::string_view s) {
    for (char c : s)
      if (c < '0' || c > '9') return false;
    return true;
  };
  // The cap of six digits keeps the value within long, so the from_chars result needs no check.
  // Both ".5" and "95." are refused.
  if (whole.empty() || whole.size() > 6 || !allDigits(whole) || !allDigits(fraction) || fraction.size() > 3 ||
      (dot != std::string_view::npos && fraction.empty()))
    return "bad length \"" + std::string(text) + "\" (seconds, e.g. 95.5)";
  long seconds = 0;
  std::from_chars(whole.data(), whole.data() + whole.size(), seconds);
  long millis = 0;
  // Missing decimals count as zeros: "5" goes 5, 50, 500, so "95.5" becomes 95,500 ms.
  for (std::size_t i = 0; i < 3; ++i) millis = millis * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  const std::chrono::milliseconds length = std::chrono::seconds(seconds) + std::chrono::milliseconds(millis);
  // "0.000" fails here, "36000" just passes and "36000.001" does not.
  if (length <= std::chrono::milliseconds::zero() || length > kMaxLength)
    return "length \"" + std::string(text) + "\" out of range (more than 0, at most 10 hours)";
  return length;
}

TrackList defaultTrackList() {
  using std::chrono::milliseconds;
  return {
      {"TRACK01", milliseconds(185'250)}, {"TRACK02", milliseconds(142'000)}, {"TRACK03", milliseconds(247'500)},
      {"TRACK04", milliseconds(96'750)},  {"TRACK05", milliseconds(312'000)},
  };
}

std::variant<TrackList, std::string> parseTrackList(std::string_view text) {
  TrackList tracks;
  std::size_t start = 0;
  // Empty text or a trailing comma yields an empty item, which fails for want of a colon, so a
  // returned list holds at least one track.
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view item =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // Splits at the first colon; a second one lands in the length and is refused there as a
    // non-digit.
    const std::size_t colon = item.find(':');
    if (colon == std::string_view::npos) return "track \"" + std::string(item) + "\" is not NAME:SECONDS";
    const std::string_view name = item.substr(0, colon);
    if (name.empty() || name.find('\0') != std::string_view::npos)
      return "track \"" + std::string(item) + "\" has no usable name";
    auto length = parseSeconds(item.substr(colon + 1));
    if (auto* error = std::get_if<std::string>(&length)) return *error;
    tracks.push_back({std::string(name), std::get<std::chrono::milliseconds>(length)});
    // Checked after the push, so 255 tracks pass and the 256th fails.
    if (tracks.size() > kMaxTracks) return "more than " + std::to_string(kMaxTracks) + " tracks";
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return tracks;
}

}  // namespace tavlo::sim
