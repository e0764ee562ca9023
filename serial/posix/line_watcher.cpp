#include "posix/line_watcher.h"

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
#include <optional>
#include <system_error>
#include <thread>

#include "posix/wake_signal.h"
#include "retry_on_eintr.h"
#include "threading/thread.h"

namespace platform {
namespace {

void signalReadable(int fd) {
  const std::uint64_t one = 1;
  retryOnEintr([&] { return ::write(fd, &one, sizeof one); });
}

class TtyCounters : public LineCounterSource {
 public:
  explicit TtyCounters(int fd) : fd_(fd) {}

  bool read(LineCounts& counts) override { return readLineCounts(fd_, counts); }
  int waitChange(std::chrono::milliseconds bound) override {
    // This thread must take the signal that ends its wait.
    if (!timer_) {
      unblockWakeSignal();
      timer_.emplace();
    }
    // The thread that waits here is the one the stop signal goes to.
    thread_.store(pthread_self());
    ready_.store(true);
    // TIOCMIWAIT has no timeout and no other way out than a signal. The
    // timer sends one every bound, so that a tick which comes just before
    // the ioctl begins is followed by another.
    const bool timed = timer_->arm(bound, bound);
    const int result = ioctl(fd_, TIOCMIWAIT, TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RNG) == 0 ? 0 : errno;
    if (timed) timer_->disarm();  // no tick outside a wait, nor after the thread's end
    return result;
  }
  void interrupt() {
    if (ready_.load()) pthread_kill(thread_.load(), wakeSignal());
  }

 private:
  int fd_;
  // Made on the waiting thread, at its first wait, and aimed at it; deleted
  // after the thread's end.
  std::optional<WakeTimer> timer_;
  std::atomic<bool> ready_{false};
  std::atomic<pthread_t> thread_{};
};

}  // namespace

bool readLineCounts(int fd, LineCounts& counts) {
  serial_icounter_struct c{};
  if (ioctl(fd, TIOCGICOUNT, &c) != 0) return false;
  counts = LineCounts{c.cts, c.dsr, c.rng, c.dcd, c.frame, c.overrun, c.parity, c.brk};
  return true;
}

std::unique_ptr<LineWatcher> LineWatcher::startFor(int portFd, LineCounts& baseline) {
  if (!readLineCounts(portFd, baseline)) return nullptr;
  installWakeHandler();
  auto source = std::make_unique<TtyCounters>(portFd);
  TtyCounters* tty = source.get();
  auto interrupt = [tty] { tty->interrupt(); };
  return std::make_unique<LineWatcher>(std::move(source), interrupt, baseline);
}

LineWatcher::LineWatcher(std::unique_ptr<LineCounterSource> source, std::function<void()> stopWait,
                         const LineCounts& baseline)
    : source_(std::move(source)), stopWait_(std::move(stopWait)), baseline_(baseline) {
  eventFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (eventFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  try {
    launchThread([this] { run(); });
  } catch (...) {
    close(eventFd_);
    throw;
  }
}

LineWatcher::~LineWatcher() {
  stopping_.store(true);
  // A stop sent just before the thread enters its wait is missed, so send it
  // again until the thread has ended. The thread marks its end under the same
  // lock: a stop (a signal to that thread) never reaches a thread that is gone.
  // A child made by fork() has no thread to stop: it stayed in the parent.
  while (!stamp_.inForkedChild()) {
    {
      std::lock_guard lock(endMutex_);
      if (ended_) break;
      if (stopWait_) stopWait_();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  close(eventFd_);
}

void LineWatcher::acknowledge() {
  std::uint64_t count;
  retryOnEintr([&] { return ::read(eventFd_, &count, sizeof count); });
}

void LineWatcher::run() {
  // Not a reading of its own: a change between the owner's reading and this
  // thread's start would become part of the start and wait for another change.
  LineCounts seen = baseline_;
  while (!stopping_.load()) {
    // The kernel compares against the counters as they are when the wait
    // begins: a change since the last look would wait for the next one.
    LineCounts now{};
    if (source_->read(now) && !(now == seen)) {
      seen = now;
      signalReadable(eventFd_);
      continue;
    }
    // EINTR is how the destructor ends this wait, and how the bound ends it, so
    // it is not simply retried: the loop looks at stopping_ and the counters
    // again first.
    const int result = source_->waitChange(kRecheckInterval);
    if (result == 0) {
      source_->read(seen);
      signalReadable(eventFd_);
    } else if (result != EINTR) {
      // The device is gone or refuses: the reader notices the port itself.
      break;
    }
  }
  // Nothing of this object is touched after this: the destructor may run.
  std::lock_guard lock(endMutex_);
  ended_ = true;
}

}  // namespace platform
