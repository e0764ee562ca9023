#include "guest_port.h"

#include <sys/ioctl.h>

#include <cstdint>
#include <cstdio>

namespace uart_test {

bool setModemBits(int fd, int bits, bool on) { return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0; }

namespace {
// TIOCM_LOOP, from <asm/termios.h>, which clashes with glibc's headers.
constexpr int kLoopback = 0x8000;
}  // namespace

// The driver keeps the loopback bit among the lines it reports when it has a
// loopback mode.
bool enterLoopback(int fd) { return setModemBits(fd, kLoopback, true) && (modemBits(fd).value_or(0) & kLoopback); }

LoopbackLeft::~LoopbackLeft() { setModemBits(fd_, kLoopback, false); }

std::string hostPattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xff);
  return bytes;
}

std::string fnv1aHex(const std::string& bytes) {
  std::uint32_t hash = 2166136261u;
  for (const unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 16777619u;
  }
  char text[9];
  std::snprintf(text, sizeof text, "%08x", hash);
  return text;
}

}  // namespace uart_test
