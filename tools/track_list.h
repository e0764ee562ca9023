// The tracks a simulated device holds: a built-in default list, or one given
// on the command line as "NAME:SECONDS,NAME:SECONDS,...".
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavlo::sim {

struct Track {
  std::string name;                  // any length; the name reply cuts it to 7 bytes
  std::chrono::milliseconds length;  // > 0

  bool operator==(const Track&) const = default;
};

using TrackList = std::vector<Track>;

// The status reply counts tracks in one byte.
inline constexpr std::size_t kMaxTracks = 255;

// TRACK01.. TRACK05, a few minutes each.
TrackList defaultTrackList();

// Parses seconds with up to three decimals ("95.5"), more than 0 and at most
// 10 hours. Returns the duration or an error message for the user.
std::variant<std::chrono::milliseconds, std::string> parseSeconds(std::string_view text);

// Parses "INTRO:95.5,SONG2:180". Returns the list, or an error message for the
// user. Names may not be empty or hold ',' ':' or a zero byte; lengths are
// seconds with up to three decimals, more than 0 and at most 10 hours.
std::variant<TrackList, std::string> parseTrackList(std::string_view text);

}  // namespace tavlo::sim
