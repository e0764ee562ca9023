#include "guest_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>

namespace uart_test {
namespace fs = std::filesystem;

namespace {

int entriesIn(const char* dir) {
  int n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
  return n;
}

}  // namespace

// The iterator's own descriptor is one of them: only differences count.
int openDescriptorCount() { return entriesIn("/proc/self/fd"); }

std::optional<int> settledThreadCount(std::chrono::milliseconds bound) {
  if (!waitUntil([] { return threadCount() == 1; }, bound)) return std::nullopt;
  return 1;
}

bool setModemBits(int fd, int bits, bool on) { return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0; }

namespace {
// TIOCM_LOOP, from <asm/termios.h>, which clashes with glibc's headers.
constexpr int kLoopback = 0x8000;
}  // namespace

// The driver keeps the loopback bit among the lines it reports when it has a
// loopback mode.
bool enterLoopback(int fd) { return setModemBits(fd, kLoopback, true) && (modemBits(fd).value_or(0) & kLoopback); }

LoopbackLeft::~LoopbackLeft() { setModemBits(fd_, kLoopback, false); }

bool lockIsFree(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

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
