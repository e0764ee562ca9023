// Byte-level protocol of the track player: command codes, which of them carry
// an argument byte or expect a reply, and a parser that turns the byte stream
// from the panel into whole commands. Written apart from the panel's table
// (panel/device_protocol.h) on purpose: the simulator is the panel's
// independent witness, so the two must not share a mistake.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavlo::sim {

enum class CommandCode : std::uint8_t {
  Play = 'O',
  Pause = '!',
  Stop = 'H',
  NextTrack = 'Z',
  GoToTrack = 'D',
  GoToTrackAndPlay = 'E',
  SetVolume = 'V',
  SetMode = 'M',
  SetStartTrack = 'B',
  Reset = 'X',
  StatusRequest = 'S',
  TimeRequest = 'T',
  NameRequest = 'I',
};

// Status and mode bits; the mode byte uses the low six, the status byte adds
// the error and play bits.
namespace status_bit {
inline constexpr std::uint8_t kContinue = 0x01;
inline constexpr std::uint8_t kLoop = 0x02;
inline constexpr std::uint8_t kVolumeLocalLock = 0x04;
inline constexpr std::uint8_t kTriggerLocalLock = 0x08;
inline constexpr std::uint8_t kLed = 0x10;
inline constexpr std::uint8_t kSorted = 0x20;
inline constexpr std::uint8_t kModeMask = 0x3F;
inline constexpr std::uint8_t kError = 0x40;
inline constexpr std::uint8_t kPlaying = 0x80;
}  // namespace status_bit

inline constexpr std::size_t kStatusReplySize = 4;
inline constexpr std::size_t kTimeReplySize = 4;
inline constexpr std::size_t kNameReplySize = 8;

// A received command. `known` is false for a byte that is no command code;
// such a byte never waits for an argument.
struct Command {
  std::uint8_t code = 0;
  std::optional<std::uint8_t> argument;
  bool known = false;

  bool operator==(const Command&) const = default;
};

bool isCommandCode(std::uint8_t byte);
bool takesArgument(std::uint8_t code);
bool expectsReply(std::uint8_t code);

// Short English description for the log, e.g. "go to track 12".
std::string describe(const Command& command);

// Byte-stream state machine: the panel writes a command byte and its argument
// byte as two writes, so they may arrive in different reads.
class CommandParser {
 public:
  // Returns a command once it is complete; nothing while an argument byte
  // is still awaited.
  std::optional<Command> feed(std::uint8_t byte);

  bool awaitingArgument() const { return pendingCode_.has_value(); }

 private:
  std::optional<std::uint8_t> pendingCode_;
};

}  // namespace tavlo::sim
