// Apart from <termios.h>, which conflicts with <asm/termbits.h>.
#include "uart_rate.h"

#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

namespace uart_test {

std::optional<std::uint32_t> baudBase(int fd) {
  serial_struct info{};
  if (ioctl(fd, TIOCGSERIAL, &info) != 0 || info.baud_base <= 0) return std::nullopt;
  return static_cast<std::uint32_t>(info.baud_base);
}

std::uint32_t divisor16550(std::uint32_t base, std::uint32_t speed) {
  // 64 bits, since 16 * base can pass 32. Base 115200 at speed 19200: (1843200 + 153600) / 307200
  // gives 6. speed must not be 0.
  const std::uint64_t clock = 16ULL * base;
  const std::uint64_t step = 16ULL * speed;
  return static_cast<std::uint32_t>((clock + step / 2) / step);
}

double computedRate16550(std::uint32_t base, std::uint32_t speed) {
  const std::uint32_t divisor = divisor16550(base, speed);
  // The divisor rounds to 0 once speed is more than twice base, as with 250000 on 115200.
  return divisor == 0 ? 0.0 : static_cast<double>(base) / divisor;
}

double errorPercent(double rate, std::uint32_t asked) { return 100.0 * (rate - asked) / asked; }

bool setSpeed(int fd, std::uint32_t speed) {
  struct termios2 t = {};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  // Both speed fields, output and input, are emptied first, or bits of the old rate's code would
  // mix with BOTHER.
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = speed;
  t.c_ospeed = speed;
  return ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace uart_test
