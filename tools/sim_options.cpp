/*
 * Turns the command line into a SimOptions, a request for help or an error text, whichever comes
 * first. parseSimOptions walks the arguments once, from left to right, overwriting the defaults in
 * a single SimOptions; when an option is repeated, the last one counts. Values go through
 * parseWhole, parseTrackList or parseSeconds, and the first one refused ends the walk.
 */
#include "sim_options.h"

#include <charconv>

namespace tavlo::sim {

namespace {

std::optional<long> parseWhole(const std::string& text, long min, long max) {
  long value = 0;
  // from_chars skips no leading blanks and stops at the first character that does not fit, so the
  // check on end refuses "9600x". Empty or overflowing text is reported through ec.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value < min || value > max) return std::nullopt;
  return value;
}

}  // namespace

std::string simUsage() {
  // The text opens right behind the parenthesis, so that no blank line is printed first. Option
  // names, ranges and defaults are written out by hand here and must be kept in step with
  // parseSimOptions.
  return R"(Usage: tavlo-device-sim [OPTION]...
Plays a Tavlo track player on a new pseudo-terminal until SIGINT or SIGTERM;
SIGUSR1 hangs up the line at once, then ends with exit code 0.

First line on stdout: the path to open (the link, or the pseudo-terminal's own
path without --link). Then one line per command received, for example
  rx S (53) status -> 00 40 01 05
  rx D (44) 0C go to track 12
  rx D (44) 63 go to track 99 [error]
and lines starting with "sim " about the simulator itself, such as
  sim wrote 00 40 01 05
for each write to the line with --log-writes.

  --link PATH           create a symbolic link PATH to the pseudo-terminal
                        (a stale link there is replaced; removed at exit)
  --tracks LIST         tracks as NAME:SECONDS,... e.g. INTRO:95.5,SONG2:180
                        (default TRACK01..TRACK05, 1.5 to 5 minutes each)
  --baud N              line speed for pacing replies (default 9600)
  --no-pacing           send replies at once
  --byte-by-byte        send each reply byte in its own paced write
  --split K             send each reply in K paced writes
  --silent              never answer
  --garbage             answer commands that expect no reply with 3 noise bytes
  --hangup-after SECS   hang up the line after SECS seconds, then exit 0
  --log-writes          log every write to the line (see above)
  -h, --help            show this help
)";
}

std::variant<SimOptions, HelpRequested, std::string> parseSimOptions(const std::vector<std::string>& args) {
  SimOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    // Cuts at the first equals sign, so a value may contain more of them: "--baud=19200" becomes
    // the name "--baud" and the value "19200". The value is copied out before resize drops it from
    // name.
    if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name.resize(eq);
    }
    // Call this once per option at most: without an inline value it moves i on to the next
    // argument, which the loop then skips. That argument is taken even if it starts with dashes.
    auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    auto missing = [&] { return name + " needs a value"; };

    if (name == "-h" || name == "--help") {
      return HelpRequested{};
    } else if (name == "--link") {
      auto v = value();
      // "--link=" does yield a value, but an empty one, and run takes an empty link to mean that
      // none is wanted.
      if (!v || v->empty()) return missing();
      options.link = *v;
    } else if (name == "--tracks") {
      auto v = value();
      if (!v) return missing();
      auto tracks = parseTrackList(*v);
      if (auto* error = std::get_if<std::string>(&tracks)) return "--tracks: " + *error;
      options.tracks = std::get<TrackList>(tracks);
    } else if (name == "--baud") {
      auto v = value();
      // A missing value and a bad one both end up as nullopt and share one message. The lower
      // bound of 1 matters to LinePacer, which divides by the speed.
      auto baud = v ? parseWhole(*v, 1, 4'000'000) : std::nullopt;
      if (!baud) return "--baud needs a speed from 1 to 4000000";
      options.line.baud = *baud;
    } else if (name == "--split") {
      auto v = value();
      // Starts at 1 because 0 pieces stands for one write per byte, which --byte-by-byte sets in
      // the same field; of the two options, the later one wins.
      auto pieces = v ? parseWhole(*v, 1, 255) : std::nullopt;
      if (!pieces) return "--split needs a number of writes from 1 to 255";
      options.line.pieces = static_cast<std::size_t>(*pieces);
    } else if (name == "--hangup-after") {
      auto v = value();
      if (!v) return missing();
      auto seconds = parseSeconds(*v);
      if (auto* error = std::get_if<std::string>(&seconds)) return "--hangup-after: " + *error;
      options.hangupAfter = std::get<std::chrono::milliseconds>(seconds);
    } else if (inlineValue) {
      // Has to come after the options that take a value and before the plain switches, so that
      // "--silent=no" is refused instead of turning silence on.
      return "option " + name + " takes no value";
    } else if (name == "--no-pacing") {
      options.line.pacing = false;
    } else if (name == "--byte-by-byte") {
      options.line.pieces = 0;
    } else if (name == "--silent") {
      options.session.silent = true;
    } else if (name == "--garbage") {
      options.session.garbage = true;
    } else if (name == "--log-writes") {
      options.logWrites = true;
    } else {
      return "unknown option " + name + " (see --help)";
    }
  }
  return options;
}

}  // namespace tavlo::sim
