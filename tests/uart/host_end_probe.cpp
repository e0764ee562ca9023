// Runs in the test guest under host_end.py and checks the host end's answers
// against what this side of the wire sees: line settings, bytes each way, a
// flush, an echo, a break on a telnet wire, and the adapter going and coming
// back. Plain termios on the port, so the component is not involved.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "control_channel.h"
#include "guest_guard.h"
#include "raw_line.h"
#include "uart_environment.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Checks go on after a failure; this count decides the exit status at the end.
int failures = 0;

void check(bool ok, const std::string& what, const std::string& detail = "") {
  std::printf("%s %s%s%s\n", ok ? "ok" : "FAIL", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
  std::fflush(stdout);
  if (!ok) {
    ++failures;
  }
}

void expectAnswer(ControlChannel& control, const std::string& request, const std::string& expected) {
  const std::string got = control.ask(request);
  check(got == expected, request, "\"" + got + "\", expected \"" + expected + "\"");
}

// Byte i is (i * 7 + 3) & 0xff: 3, 10, 17 and so on, with 0xff at i = 36. As 7 is odd, all 256
// values come before the run repeats. What the host end sends must follow the same formula.
Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) {
    b[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xff);
  }
  return b;
}

// 32-bit FNV-1a, where the multiplication is meant to wrap. The text is eight lower-case hex
// digits with leading zeros, compared as a string with the host end's answer.
std::string fnv1a(const Bytes& data) {
  std::uint32_t h = 0x811c9dc5U;
  for (const std::uint8_t b : data) {
    h = (h ^ b) * 0x01000193U;
  }
  char text[9];
  std::snprintf(text, sizeof text, "%08x", h);
  return text;
}

int openPort(const std::string& path) {
  // O_NONBLOCK keeps open from waiting for a carrier, and lets the read and write loops below hold
  // to their deadlines by polling. O_NOCTTY keeps the port from becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    throw std::runtime_error("cannot open " + path);
  }
  return fd;
}

void setLine(int fd, speed_t speed, tcflag_t frame) {
  if (!setRawLine(fd, speed, frame)) {
    throw std::runtime_error("tcsetattr");
  }
}

void writeAll(int fd, const Bytes& data) {
  std::size_t done = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (done < data.size() && Clock::now() < deadline) {
    // A full output queue gives -1 here, and the loop then polls for room. Running out of time is
    // not reported: the check that follows finds bytes missing.
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    }
  }
  ::tcdrain(fd);
}

Bytes readFor(int fd, std::size_t n, std::chrono::milliseconds bound) {
  Bytes got;
  const auto deadline = Clock::now() + bound;
  while (got.size() < n && Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      std::uint8_t buf[4096];
      // Asks for no more than is still wanted, so surplus bytes stay queued for the next read. On
      // timeout the result is simply shorter, and callers compare it whole.
      const ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - got.size()));
      if (r > 0) {
        got.insert(got.end(), buf, buf + r);
      }
    }
  }
  return got;
}

bool waitForNode(const std::string& path, bool present, std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  for (;;) {
    struct stat st = {};
    // With present false, a failing stat is the success. The test comes before the deadline check,
    // so the node is looked at once even with a bound of zero.
    if ((::stat(path.c_str(), &st) == 0) == present) {
      return true;
    }
    if (Clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// A pseudo-terminal holds the speed and the stop bits it is given, but its
// driver keeps every character at 8 bits without parity: 7E2 here shows as
// 8N2 at the host end.
void checkTermios(ControlChannel& control, int fd, bool pty) {
  setLine(fd, B9600, CS7 | PARENB | CSTOPB);
  expectAnswer(control, "TERMIOS", pty ? "OK speed=9600 csize=8 parenb=0 parodd=0 cmspar=0 cstopb=1" : "ERR none");
  // Also leaves the port at 115200 8N1 for the data checks, which use the same descriptor.
  setLine(fd, B115200, CS8);
  expectAnswer(control, "TERMIOS", pty ? "OK speed=115200 csize=8 parenb=0 parodd=0 cmspar=0 cstopb=0" : "ERR none");
}

void checkData(ControlChannel& control, int fd) {
  ::tcflush(fd, TCIOFLUSH);
  expectAnswer(control, "SEND 1000", "OK");
  check(readFor(fd, 1000, std::chrono::seconds(10)) == pattern(1000), "SEND 1000 arrives in the guest");

  writeAll(fd, pattern(1000));
  expectAnswer(control, "RECV 1000 5000", "OK " + fnv1a(pattern(1000)));
  // The RECV before took all 1000 bytes, so one more would mean something was duplicated or left
  // over.
  expectAnswer(control, "RECV 1 300", "ERR got 0");

  // These bytes are for FLUSH to discard. The pattern starts 03 0a, so a leftover aa at the front
  // would change the hash of the next RECV.
  writeAll(fd, Bytes(50, 0xaa));
  expectAnswer(control, "FLUSH", "OK");
  writeAll(fd, pattern(10));
  expectAnswer(control, "RECV 10 3000", "OK " + fnv1a(pattern(10)));

  expectAnswer(control, "ECHO ON", "OK");
  Bytes sent = pattern(300);
  sent[5] = 0xff;  // a telnet wire must carry this byte as data
  writeAll(fd, sent);
  check(readFor(fd, 300, std::chrono::seconds(10)) == sent, "ECHO ON writes back what arrives");
  expectAnswer(control, "ECHO OFF", "OK");
  writeAll(fd, pattern(5));
  // Silence is the pass here, so a good run spends the whole half second.
  check(readFor(fd, 1, std::chrono::milliseconds(500)).empty(), "ECHO OFF stops writing back");
  // The bytes did reach the host end: the silence is the echo's, not the wire's.
  expectAnswer(control, "RECV 5 3000", "OK " + fnv1a(pattern(5)));
}

void checkBreak(ControlChannel& control, int fd, bool telnet) {
  if (!telnet) {
    expectAnswer(control, "BREAK", "ERR none");
    return;
  }
  termios tio{};
  ::tcgetattr(fd, &tio);
  // IGNBRK would drop the break, and BRKINT would turn it into a flush or a signal. With both off,
  // PARMRK makes it readable as three bytes.
  tio.c_iflag &= ~(IGNBRK | BRKINT | IGNPAR);
  tio.c_iflag |= PARMRK;
  ::tcsetattr(fd, TCSANOW, &tio);
  ::tcflush(fd, TCIFLUSH);
  expectAnswer(control, "BREAK", "OK");
  check(readFor(fd, 3, std::chrono::seconds(5)) == Bytes{0xff, 0x00, 0x00}, "BREAK arrives as ff 00 00");
}

void checkPlug(ControlChannel& control, const UartEnvironment& env) {
  if (env.driver != "ftdi") {
    expectAnswer(control, "UNPLUG", "ERR none");
    expectAnswer(control, "PLUG", "ERR none");
    return;
  }
  expectAnswer(control, "UNPLUG", "OK");
  check(waitForNode(env.port, false, std::chrono::seconds(10)), env.port + " goes with the adapter");
  expectAnswer(control, "PLUG", "OK");
  check(waitForNode(env.port, true, std::chrono::seconds(20)), env.port + " comes back with the adapter");
  // A fresh descriptor on a new tty, whose line settings have to be made again.
  const int fd = openPort(env.port);
  setLine(fd, B115200, CS8);
  ::tcflush(fd, TCIOFLUSH);
  expectAnswer(control, "SEND 100", "OK");
  check(readFor(fd, 100, std::chrono::seconds(10)) == pattern(100), "bytes pass after the adapter came back");
  ::close(fd);
}

}  // namespace

int main() {
  // Must stay first, ahead of anything that opens a port.
  requireTestGuest();
  try {
    const UartEnvironment env = UartEnvironment::fromEnvironment();
    ControlChannel control(env.control);
    // A request the host end refuses by design: the answer shows the channel works both ways
    // before the port is touched.
    expectAnswer(control, "HELLO", "ERR unknown");
    const int fd = openPort(env.port);
    checkTermios(control, fd, env.wire == "pty");
    checkData(control, fd);
    checkBreak(control, fd, env.wire == "telnet");
    ::close(fd);
    // The port has to be closed by now, as an adapter still held open may not come back under its
    // old name.
    checkPlug(control, env);
  } catch (const std::exception& e) {
    // An exception skips the remaining checks but counts as one failure, so the exit status is
    // still 1.
    check(false, "probe", e.what());
  }
  std::printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
