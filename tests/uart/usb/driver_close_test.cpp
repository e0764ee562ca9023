// The kernel's own close of a USB serial port with output queued, without
// the component: tcflush(TCOFLUSH) and close() alone, with a short closing
// wait set through TIOCSSERIAL (the guest runs as root). Whether the close
// waits depends on the driver: it returns at once only where tcflush empties
// the driver's own buffer, through a flush_buffer tty operation. The
// usb-serial core (ftdi_sio) has none, in 6.1's sources as in 6.12's; cdc_acm
// has acm_tty_flush_buffer in 6.12 and not in 6.1. The row reads which from
// the running kernel's /proc/kallsyms, and says it: where the close waits,
// the component needs its wake signal to end that wait.
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "support/hang_guard.h"
#include "usb_port_fixture.h"

namespace usb_test {
namespace {

using namespace std::chrono_literals;

constexpr int kClosingWaitCs = 100;  // TIOCSSERIAL's unit: hundredths of a second
constexpr auto kClosingWait = 1000ms;

// The tty operation that lets tcflush(TCOFLUSH) empty the driver's own
// buffer, as the running kernel names it; empty where the driver has none.
std::string flushOperation() { return isFtdi() ? "" : "acm_tty_flush_buffer"; }

bool kernelHas(const std::string& symbol) {
  std::ifstream symbols("/proc/kallsyms");
  std::string address, type, name;
  while (symbols >> address >> type >> name) {
    if (name == symbol) return true;
    symbols.ignore(1 << 12, '\n');  // the module's name, if any
  }
  return false;
}

std::string kernelRelease() {
  utsname u{};
  return uname(&u) == 0 ? u.release : "?";
}

// The port's closing wait in hundredths of a second; nullopt on failure.
std::optional<int> closingWait(int fd) {
  serial_struct s{};
  if (ioctl(fd, TIOCGSERIAL, &s) != 0) return std::nullopt;
  return s.closing_wait;
}

bool setClosingWait(int fd, int hundredths) {
  serial_struct s{};
  if (ioctl(fd, TIOCGSERIAL, &s) != 0) return false;
  s.closing_wait = static_cast<unsigned short>(hundredths);
  return ioctl(fd, TIOCSSERIAL, &s) == 0;
}

int openRaw1200(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  cfsetspeed(&t, B1200);
  tcsetattr(fd, TCSANOW, &t);
  return fd;
}

// Writes up to total bytes without waiting: what the driver takes.
std::size_t fill(int fd, std::size_t total) {
  const std::string chunk(1024, 'k');
  std::size_t written = 0;
  while (written < total) {
    const ssize_t n = ::write(fd, chunk.data(), chunk.size());
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  return written;
}

using DriverClose = UsbPortTest;

TEST_F(DriverClose, TcflushAloneEndsTheWaitOnlyWhereTheDriverEmptiesItsOwnBuffer) {
  const std::string& path = environment().port;
  const int fd = openRaw1200(path);
  ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
  const auto original = closingWait(fd);
  ASSERT_TRUE(original.has_value()) << "TIOCGSERIAL: " << std::strerror(errno);
  ASSERT_TRUE(setClosingWait(fd, kClosingWaitCs)) << "TIOCSSERIAL: " << std::strerror(errno);
  const std::size_t queued = fill(fd, std::size_t{64} * 1024);
  std::this_thread::sleep_for(300ms);
  tcflush(fd, TCOFLUSH);
  std::chrono::steady_clock::duration took{};
  {
    const serial_test::HangGuard guard("close after tcflush", 30s);
    const auto start = std::chrono::steady_clock::now();
    ::close(fd);
    took = std::chrono::steady_clock::now() - start;
  }
  // The closing wait belongs to the port, not to this opening: put it back.
  const int again = openRaw1200(path);
  ASSERT_GE(again, 0);
  EXPECT_TRUE(setClosingWait(again, *original));
  ::close(again);

  const std::string operation = flushOperation();
  const bool flushes = !operation.empty() && kernelHas(operation);
  const std::string driverSays = operation.empty() ? "the usb-serial core has no flush for its buffer"
                                 : flushes ? operation + " in /proc/kallsyms: tcflush empties the driver's buffer"
                                           : operation + " not in /proc/kallsyms: tcflush leaves the driver's buffer";
  const double ms = std::chrono::duration<double, std::milli>(took).count();
  const bool waited = took >= kClosingWait * 9 / 10;
  std::printf(
      "[ close    ] %s on %s: %s; %zu bytes queued at 1200 baud, tcflush, close took %.0f ms with a %lld ms "
      "closing wait: %s (%s)\n",
      environment().driver.c_str(), kernelRelease().c_str(), driverSays.c_str(), queued, ms,
      static_cast<long long>(kClosingWait.count()), waited ? "it waited" : "it did not wait",
      flushes ? "expected at once: tcflush alone is enough here"
              : "expected to wait: the component's wake signal is needed here");
  std::fflush(stdout);
  ASSERT_GT(queued, 0u);
  if (flushes) {
    EXPECT_LT(took, kClosingWait / 2) << "the driver empties its buffer on tcflush, yet close took " << ms << " ms";
  } else {
    EXPECT_GE(took, kClosingWait * 9 / 10) << "close returned before the closing wait: " << ms << " ms";
    EXPECT_LT(took, kClosingWait + 1s) << ms << " ms";
  }
}

}  // namespace
}  // namespace usb_test
