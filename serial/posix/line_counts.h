#pragma once
// The kernel's interrupt counters of a UART's modem lines and line errors,
// and what a change in them means as port event bits and error flags. The
// counters only go up, so a pulse between two reads is never lost.
#include <chrono>
#include <cstdint>

namespace platform {

struct LineCounts {
  int cts = 0, dsr = 0, rng = 0, dcd = 0;
  int frame = 0, overrun = 0, parity = 0, brk = 0;
  bool operator==(const LineCounts&) const = default;
};

// EV_CTS, EV_DSR, EV_RLSD, EV_RING and EV_ERR (framing, overrun or parity)
// for the counters that moved from before to after.
std::uint32_t lineEventBits(const LineCounts& before, const LineCounts& after);
// CE_OVERRUN, CE_RXPARITY, CE_FRAME and CE_BREAK likewise.
std::uint32_t lineErrorFlags(const LineCounts& before, const LineCounts& after);

// Where a line watcher gets the counters and waits for a change: the tty's
// ioctls, or a fake in tests.
class LineCounterSource {
 public:
  virtual ~LineCounterSource() = default;
  virtual bool read(LineCounts& counts) = 0;
  // Blocks until a modem line changes after the call began, or for about
  // bound. Returns 0 after a change, EINTR when interrupted or when the bound
  // has passed (the caller looks at the counters again either way), another
  // errno value when it cannot wait.
  virtual int waitChange(std::chrono::milliseconds bound) = 0;
};

}  // namespace platform
