// The simulator's command parser and device model on any byte stream: no
// crash, one event per complete command in the order sent, replies only of
// the documented lengths (status 4, time 4, name 8, garbage 3) and contents
// within the device's ranges.
//
// Input: a track list as the --tracks option takes it, up to the first line
// feed (the default list when it does not parse); one option byte (bit 0
// silent, bit 1 garbage; silent wins); then steps of one control byte, whose low four bits
// are the number of bytes the next read brings and whose high four bits move
// the clock by 2^n - 1 ms first, followed by those bytes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "device_model.h"
#include "sim_session.h"
#include "track_list.h"

using namespace tavlo::sim;

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "device sim: %s [%s]\n", what, detail.c_str());
  std::abort();
}

void expect(bool holds, const char* what, const std::string& detail = {}) {
  if (!holds) fail(what, detail);
}

// The panel's framing: "D", "E", "V" and "M" take the next byte, whatever it
// is, as their argument.
struct ExpectedCommand {
  std::uint8_t code;
  std::optional<std::uint8_t> argument;
};

class ReferenceFraming {
 public:
  std::optional<ExpectedCommand> feed(std::uint8_t byte) {
    if (pending_) {
      const ExpectedCommand command{*pending_, byte};
      pending_.reset();
      return command;
    }
    if (byte == 'D' || byte == 'E' || byte == 'V' || byte == 'M') {
      pending_ = byte;
      return std::nullopt;
    }
    return ExpectedCommand{byte, std::nullopt};
  }

 private:
  std::optional<std::uint8_t> pending_;
};

bool isCommand(std::uint8_t b) {
  return std::string_view("O!HZDEVMBXSTI").find(static_cast<char>(b)) != std::string_view::npos;
}
bool isRequest(std::uint8_t b) { return b == 'S' || b == 'T' || b == 'I'; }

void checkReply(std::uint8_t code, const std::vector<std::uint8_t>& reply, const TrackList& tracks) {
  const std::string hex = hexBytes(reply);
  if (code == 'S') {
    expect(reply.size() == 4, "status reply length", hex);
    expect(reply[1] <= DeviceModel::kMaxVolume, "volume above 127", hex);
    expect(reply[2] >= 1 && reply[2] <= tracks.size(), "track number outside the list", hex);
    expect(reply[3] == tracks.size(), "track count", hex);
  } else if (code == 'T') {
    expect(reply.size() == 4, "time reply length", hex);
    const unsigned remaining = reply[0] | reply[1] << 8;  // hundredths
    const unsigned length = reply[2] | reply[3] << 8;     // whole seconds
    bool fits = false;
    for (const Track& track : tracks) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(track.length).count();
      const auto hundredths = track.length.count() / 10;
      if (length == std::min<long long>(seconds, 0xFFFF) && remaining <= std::min<long long>(hundredths, 0xFFFF))
        fits = true;
    }
    expect(fits, "time reply fits no track", hex);
  } else {
    expect(reply.size() == 8, "name reply length", hex);
    expect(reply[7] == 0, "name reply without its zero", hex);
    const std::string shown(reply.begin(), reply.end());
    const std::string name = shown.substr(0, shown.find('\0'));
    for (std::size_t i = name.size(); i < 8; ++i) expect(reply[i] == 0, "name padding is not zero", hex);
    bool known = false;
    for (const Track& track : tracks) known |= track.name.substr(0, 7) == name;
    expect(known, "name of no track", hex);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  if (newline == std::string_view::npos || newline + 1 >= size) return 0;

  auto parsed = parseTrackList(input.substr(0, newline));
  TrackList tracks = std::holds_alternative<TrackList>(parsed) ? std::get<TrackList>(parsed) : defaultTrackList();
  // What the option promises of a list it accepts.
  expect(!tracks.empty() && tracks.size() <= kMaxTracks, "track count outside 1..255");
  for (const Track& track : tracks) {
    expect(!track.name.empty() && track.name.find_first_of(std::string_view(",:\0", 3)) == std::string::npos,
           "track name empty or holding , : or a zero byte", track.name);
    expect(track.length > std::chrono::milliseconds::zero() && track.length <= std::chrono::hours(10),
           "track length outside (0, 10 h]", track.name);
  }
  const std::uint8_t options = data[newline + 1];

  std::chrono::milliseconds now{0};
  DeviceModel model(tracks, [&now] { return now; });
  SimSession session(model, SessionOptions{(options & 1) != 0, (options & 2) != 0});
  ReferenceFraming framing;

  std::size_t at = newline + 2;
  while (at < size) {
    const std::uint8_t control = data[at++];
    now += std::chrono::milliseconds((1u << (control >> 4)) - 1);
    const std::size_t count = std::min<std::size_t>(control & 0x0F, size - at);
    const std::span<const std::uint8_t> bytes(data + at, count);
    at += count;

    std::vector<ExpectedCommand> expected;
    for (std::uint8_t b : bytes)
      if (auto command = framing.feed(b)) expected.push_back(*command);
    const std::vector<SessionEvent> events = session.receive(bytes);
    expect(events.size() == expected.size(), "one event per complete command");

    for (std::size_t i = 0; i < events.size(); ++i) {
      const ExpectedCommand& command = expected[i];
      const SessionEvent& event = events[i];
      char head[16];
      std::snprintf(head, sizeof head, "rx %c (%02X)",
                    command.code >= 0x21 && command.code <= 0x7E ? command.code : '.', command.code);
      expect(event.logLine.rfind(head, 0) == 0, "log line does not name the command", event.logLine);

      const bool silent = options & 1, garbage = options & 2;
      if (!isCommand(command.code) || (isRequest(command.code) && silent)) {
        expect(event.output.empty(), "answer where none is due", event.logLine);
      } else if (isRequest(command.code)) {
        checkReply(command.code, event.output, tracks);
      } else if (garbage && !silent) {  // silence wins: never an answer
        expect(event.output.size() == 3, "garbage is not 3 bytes", event.logLine);
      } else {
        expect(event.output.empty(), "answer to a command that expects none", event.logLine);
      }
    }
    expect(model.volume() <= DeviceModel::kMaxVolume, "volume above 127");
    expect(model.mode() <= 0x3F, "mode outside its six bits");
    expect(model.trackNumber() >= 1 && static_cast<std::size_t>(model.trackNumber()) <= tracks.size(),
           "track outside the list");
    expect(model.startTrackNumber() >= 1 && static_cast<std::size_t>(model.startTrackNumber()) <= tracks.size(),
           "start track outside the list");
    expect(model.remaining() >= std::chrono::milliseconds::zero(), "negative remaining time");
  }
  return 0;
}
