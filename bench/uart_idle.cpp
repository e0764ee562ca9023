// serial-bench-uart-idle: what an open port costs while nothing happens on a
// real UART driver: the process's threads and its context switches (all
// threads, voluntary and involuntary) over an idle span, with the main thread
// asleep in poll() on its pump. On the UART: TComPort with no line-event
// handler, TComPort with OnCTSChanged, and a plain poll() on the port as the
// reference; then TComPort with OnCTSChanged on a pseudo-terminal pair the
// program makes, which has no modem lines to watch. It runs only in the test
// guest, on the port its environment names; bench/uart_idle.sh starts the
// guest. A figure, not a test.
//
// Usage: serial-bench-uart-idle [seconds]   (default 10)
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "com_port.h"
#include "guest_guard.h"
#include "hand_over.h"
#include "process_usage.h"
#include "pty_pair.h"
#include "uart_environment.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sleeps in poll() on fd until span has passed, running the hand-over
// whenever the wake hook has written to wake (-1: none).
void idle(int fd, int wake, std::chrono::milliseconds span) {
  const auto end = Clock::now() + span;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    if (poll(fds, wake < 0 ? 1 : 2, static_cast<int>(left.count())) > 0 && wake >= 0 && fds[1].revents) {
      std::uint64_t count = 0;
      [[maybe_unused]] auto n = read(wake, &count, sizeof count);
      platform::checkSynchronize();
    }
  }
}

struct Row {
  int threads;
  long switches;
};

// Settles for a second, then measures the idle span.
Row measure(int fd, int wake, std::chrono::milliseconds span) {
  idle(fd, wake, std::chrono::seconds(1));
  const auto before = bench::Usage::process();
  idle(fd, wake, span);
  const auto used = bench::Usage::process() - before;
  return {bench::threadCount(), used.switches};
}

Row componentRow(const std::string& path, int wake, bool ctsHandler, std::chrono::milliseconds span) {
  TComPort port;
  port.SetPort(path);
  port.SetReceiveMode(rmRAW);
  port.SetReceiveCallBack([](const std::string&) {});
  if (ctsHandler) port.SetOnCTSChanged([](bool) {});
  port.Open();
  port.SetDTR(true);
  port.SetRTS(true);
  const Row row = measure(-1, wake, span);
  port.Close();
  return row;
}

Row plainRow(const std::string& path, std::chrono::milliseconds span) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  tcsetattr(fd, TCSANOW, &t);
  const Row row = measure(fd, -1, span);
  close(fd);
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  requireTestGuest();
  try {
    const auto span = std::chrono::seconds(argc > 1 ? std::atoi(argv[1]) : 10);
    const UartEnvironment environment = UartEnvironment::fromEnvironment();
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    platform::setWakeMainThread([wake] {
      const std::uint64_t one = 1;
      [[maybe_unused]] auto n = write(wake, &one, sizeof one);
    });
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(span);
    std::printf("serial-bench-uart-idle: %lld s idle after 1 s to settle, all threads counted\n%s (%s driver):\n",
                static_cast<long long>(span.count()), environment.port.c_str(), environment.driver.c_str());
    const auto print = [&](const char* what, const Row& row) {
      std::printf("  %-44s %d threads, %ld context switches\n", what, row.threads, row.switches);
    };
    print("plain poll() on the port (reference)", plainRow(environment.port, ms));
    print("TComPort, no line-event handler", componentRow(environment.port, wake, false, ms));
    print("TComPort, OnCTSChanged assigned", componentRow(environment.port, wake, true, ms));
    const tavlo::pty::PtyPair pty;
    std::printf("%s, a pseudo-terminal:\n", pty.slavePath().c_str());
    print("TComPort, OnCTSChanged assigned", componentRow(pty.slavePath(), wake, true, ms));
    std::fflush(stdout);
    close(wake);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "serial-bench-uart-idle: %s\n", e.what());
    return 1;
  }
}
