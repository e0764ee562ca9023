// What the simulated device does with the bytes it receives, apart from the
// line itself: parse commands, apply them to the model, choose the bytes to
// answer with, and write one log line per command.
#pragma once

#include "device_model.h"
#include "device_protocol.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tavlo::sim {

struct SessionOptions {
  bool silent = false;   // never answer
  bool garbage = false;  // answer commands that expect no reply with noise
};

// One complete command and what it caused.
struct SessionEvent {
  std::string logLine;
  std::vector<std::uint8_t> output;  // bytes to put on the line, maybe none
};

// Log line grammar, stable for scripts that grep it:
//   rx <C> (<HH>)[ <AA>] <description>[ -> <reply bytes>][ [error]][ [silent]][ [garbage <bytes>]]
// <C> is the byte as a character when printable ASCII, else '.'; <HH> its hex
// code; <AA> the argument byte in hex; bytes are upper-case hex, blank-separated.
//   rx S (53) status -> 00 40 01 05
//   rx D (44) 0C go to track 12
//   rx D (44) 63 go to track 99 [error]
//   rx T (54) time [silent]
//   rx O (4F) play [garbage 5A 00 C3]
//   rx . (FF) unknown, ignored
class SimSession {
 public:
  SimSession(DeviceModel& model, SessionOptions options);

  std::vector<SessionEvent> receive(std::span<const std::uint8_t> bytes);

 private:
  SessionEvent execute(const Command& command);
  std::vector<std::uint8_t> nextGarbage();

  DeviceModel& model_;
  SessionOptions options_;
  CommandParser parser_;
  std::uint32_t garbageState_ = 0x2545F491u;
};

std::string hexBytes(std::span<const std::uint8_t> bytes);

}  // namespace tavlo::sim
