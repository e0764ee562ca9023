#pragma once
// What a serial driver reports of a port on a descriptor, read apart from the
// component under test: the modem lines and the interrupt counters.
#include <optional>

// TIOCMGET bits; nullopt when the driver refuses.
std::optional<int> modemBits(int fd);

// The driver's interrupt counters (TIOCGICOUNT).
struct InterruptCounts {
  int cts = 0, dsr = 0, rng = 0, dcd = 0, frame = 0, overrun = 0, parity = 0, brk = 0;
};
std::optional<InterruptCounts> interruptCounts(int fd);
