/*
 * Compares two snapshots of the counters for inequality, not size, and sets a bit for what
 * differs; equal snapshots give 0.
 */
#include "posix/line_counts.h"

#include "posix/serial_device.h"

namespace platform {

std::uint32_t lineEventBits(const LineCounts& before, const LineCounts& after) {
  std::uint32_t word = 0;
  if (after.cts != before.cts) word |= EV_CTS;
  if (after.dsr != before.dsr) word |= EV_DSR;
  if (after.dcd != before.dcd) word |= EV_RLSD;
  if (after.rng != before.rng) word |= EV_RING;
  // Three counters share this bit, and lineErrorFlags() tells them apart. A break alone sets
  // nothing here, only CE_BREAK there.
  if (after.frame != before.frame || after.overrun != before.overrun || after.parity != before.parity) word |= EV_ERR;
  return word;
}

std::uint32_t lineErrorFlags(const LineCounts& before, const LineCounts& after) {
  std::uint32_t flags = 0;
  if (after.overrun != before.overrun) flags |= CE_OVERRUN;
  if (after.parity != before.parity) flags |= CE_RXPARITY;
  if (after.frame != before.frame) flags |= CE_FRAME;
  if (after.brk != before.brk) flags |= CE_BREAK;
  return flags;
}

}  // namespace platform
