#include "platform/line_watcher.h"

#include <linux/serial.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace platform {
namespace {

// TIOCMIWAIT has no timeout and no other way out: a signal without SA_RESTART
// interrupts it. A real-time signal near the top of the range is unlikely to
// be one the application uses.
int wakeSignal() { return SIGRTMAX - 3; }

void installWakeHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action{};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the ioctl must return EINTR
    sigaction(wakeSignal(), &action, nullptr);
  });
}

void signalReadable(int fd) {
  const std::uint64_t one = 1;
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::unique_ptr<LineWatcher> LineWatcher::startFor(int portFd) {
  serial_icounter_struct counts{};
  if (ioctl(portFd, TIOCGICOUNT, &counts) != 0) return nullptr;
  const int eventFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (eventFd < 0) return nullptr;
  installWakeHandler();
  return std::unique_ptr<LineWatcher>(new LineWatcher(portFd, eventFd));
}

LineWatcher::LineWatcher(int portFd, int eventFd) : portFd_(portFd), eventFd_(eventFd) {
  thread_ = std::thread([this] { run(); });
}

LineWatcher::~LineWatcher() {
  stopping_.store(true);
  // A signal sent just before the thread enters the ioctl is missed, so send
  // it again until the thread has ended.
  while (!ended_.load()) {
    pthread_kill(thread_.native_handle(), wakeSignal());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  thread_.join();
  close(eventFd_);
}

void LineWatcher::acknowledge() {
  std::uint64_t count;
  while (::read(eventFd_, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

void LineWatcher::run() {
  constexpr int lines = TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RNG;
  while (!stopping_.load()) {
    if (ioctl(portFd_, TIOCMIWAIT, lines) == 0) {
      signalReadable(eventFd_);
    } else if (errno != EINTR) {
      // The device is gone or refuses: the reader notices the port itself.
      break;
    }
  }
  ended_.store(true);
}

}  // namespace platform
