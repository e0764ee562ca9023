// Timing of the bytes the simulated device sends, as a UART at a given speed
// would deliver them: a byte takes 10 bit times (start, 8 data, stop), and
// the line carries one byte at a time, so output queues behind earlier output.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace tavlo::sim {

struct LineOptions {
  long baud = 9600;
  bool pacing = true;      // false: every write is due at once
  std::size_t pieces = 1;  // writes per reply; 0 means one write per byte
};

struct ScheduledWrite {
  std::chrono::steady_clock::time_point due;  // when the write's last byte has left the line
  std::vector<std::uint8_t> bytes;
};

class LinePacer {
 public:
  explicit LinePacer(LineOptions options);

  // Cuts `bytes` into the configured number of writes (the first ones a byte
  // longer when they do not divide evenly) and says when each one is due.
  std::vector<ScheduledWrite> schedule(std::span<const std::uint8_t> bytes, std::chrono::steady_clock::time_point now);

 private:
  LineOptions options_;
  std::chrono::steady_clock::time_point lineFreeAt_{};
};

}  // namespace tavlo::sim
