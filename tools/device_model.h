// State of a simulated track player: what each command does to it and what
// the three requests answer. Pure logic; time comes from an injected clock so
// that tests can move it.
#pragma once

#include "device_protocol.h"
#include "track_list.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace tavlo::sim {

// Monotonic time; only differences matter.
using DeviceClock = std::function<std::chrono::milliseconds()>;

struct CommandOutcome {
  std::vector<std::uint8_t> reply;  // empty for commands that are not requests
  bool rejected = false;            // the command set the error bit
};

// Behaviour, where a real device leaves room for choice:
// - Track numbers on the line are 1-based. "go to track" with 0 or a number
//   beyond the list, and a volume above 127, are rejected: they set the error
//   bit and change nothing else. The next valid command other than a request
//   clears it; requests only report it.
// - "go to track" cues the track stopped at its start; "go to track and play"
//   starts it. "next track" moves on (after the last track to the first) and
//   plays. Stop rewinds the current track; pause keeps the position.
// - At the end of a track: loop plays the same track again, else continue
//   plays the next one (after the last, the first), else the player stops,
//   rewound. Loop wins over continue.
// - "set start track" stores the current track as the one selected at
//   power-on; a software reset keeps it and restores every other power-on
//   value (stopped, volume 64, mode 0, no error).
// - The time reply is the remaining time in hundredths (16 bits, little-
//   endian, saturated at 0xFFFF), then the track's whole length in whole
//   seconds (16 bits, little-endian, saturated).
class DeviceModel {
 public:
  static constexpr std::uint8_t kPowerOnVolume = 64;
  static constexpr std::uint8_t kMaxVolume = 127;

  // `tracks` must hold 1 to kMaxTracks tracks, each longer than zero.
  DeviceModel(TrackList tracks, DeviceClock clock);

  CommandOutcome handle(const Command& command);

  std::uint8_t statusByte();
  std::uint8_t volume() const { return volume_; }
  std::uint8_t mode() const { return mode_; }
  bool error() const { return error_; }
  bool playing();
  int trackNumber();  // 1-based
  int startTrackNumber() const { return static_cast<int>(startTrack_) + 1; }
  std::chrono::milliseconds remaining();
  const TrackList& tracks() const { return tracks_; }

 private:
  void powerOn();
  void advance();  // applies the time passed since the last call
  void endOfTrack();
  void cue(std::size_t index);
  std::chrono::milliseconds currentLength() const { return tracks_[current_].length; }

  std::vector<std::uint8_t> statusReply();
  std::vector<std::uint8_t> timeReply();
  std::vector<std::uint8_t> nameReply() const;

  TrackList tracks_;
  DeviceClock clock_;
  std::chrono::milliseconds lastUpdate_{};
  std::size_t current_ = 0;
  std::size_t startTrack_ = 0;
  bool playing_ = false;
  std::chrono::milliseconds remaining_{};
  std::uint8_t volume_ = kPowerOnVolume;
  std::uint8_t mode_ = 0;
  bool error_ = false;
};

}  // namespace tavlo::sim
