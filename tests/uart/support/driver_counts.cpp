/*
 * Puts each question to the driver by ioctl on the caller's descriptor, which stays open.
 */
#include "driver_counts.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

std::optional<int> modemBits(int fd) {
  int bits = 0;
  if (ioctl(fd, TIOCMGET, &bits) != 0) return std::nullopt;
  return bits;
}

std::optional<InterruptCounts> interruptCounts(int fd) {
  serial_icounter_struct c{};
  if (ioctl(fd, TIOCGICOUNT, &c) != 0) return std::nullopt;
  // Filled by position, so the order must match the fields of InterruptCounts.
  return InterruptCounts{c.cts, c.dsr, c.rng, c.dcd, c.frame, c.overrun, c.parity, c.brk};
}
