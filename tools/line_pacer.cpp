/*
 * Splits a reply into pieces and gives each the time its last byte leaves the line, counted from
 * the end of earlier output if that is still being sent.
 */
#include "line_pacer.h"

#include <algorithm>

namespace tavlo::sim {

LinePacer::LinePacer(LineOptions options) : options_(options) {}

std::vector<ScheduledWrite> LinePacer::schedule(std::span<const std::uint8_t> bytes,
                                                std::chrono::steady_clock::time_point now) {
  std::vector<ScheduledWrite> writes;
  if (bytes.empty()) return writes;

  // Never more pieces than bytes, so no write is empty.
  const std::size_t pieces = options_.pieces == 0 ? bytes.size() : std::min(options_.pieces, bytes.size());
  const auto start = std::max(now, lineFreeAt_);
  std::size_t offset = 0;
  for (std::size_t piece = 0; piece < pieces; ++piece) {
    // 8 bytes in 3 pieces make 3, 3 and 2.
    const std::size_t size = bytes.size() / pieces + (piece < bytes.size() % pieces ? 1 : 0);
    offset += size;
    // From the start of the burst, not from the previous piece, so that
    // rounding does not add up over long output.
    const auto lineTime = std::chrono::nanoseconds(static_cast<long long>(offset) * 10'000'000'000LL / options_.baud);
    // At 9600 baud, a piece ending at byte 4 is due about 4.17 ms after start.
    const auto due = options_.pacing ? start + lineTime : now;
    writes.push_back({due,
                      {bytes.begin() + static_cast<std::ptrdiff_t>(offset - size),
                       bytes.begin() + static_cast<std::ptrdiff_t>(offset)}});
  }
  // The next burst queues behind this one.
  if (options_.pacing) lineFreeAt_ = writes.back().due;
  return writes;
}

}  // namespace tavlo::sim
