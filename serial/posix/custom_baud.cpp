/*
 * Sets a tty's rate as a plain number by reading its termios2, changing only the speed fields and
 * writing it back; reading returns the output rate.
 */
#include "posix/custom_baud.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "retry_on_eintr.h"

namespace platform {

bool setCustomBaud(int fd, std::uint32_t baud) {
  struct termios2 t = {};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  t.c_cflag &= ~CBAUD;
  t.c_cflag |= BOTHER;
  // The input rate has its own selector bits, IBSHIFT higher.
  t.c_cflag &= ~(CBAUD << IBSHIFT);
  t.c_cflag |= BOTHER << IBSHIFT;
  t.c_ispeed = baud;
  t.c_ospeed = baud;
  return retryOnEintr([&] { return ioctl(fd, TCSETS2, &t); }) == 0;
}

bool getCustomBaud(int fd, std::uint32_t& baud) {
  struct termios2 t = {};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  baud = t.c_ospeed;
  return true;
}

}  // namespace platform
