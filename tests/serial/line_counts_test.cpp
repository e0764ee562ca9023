// Modem lines and line errors through the kernel's counters, on a fake
// counter source (pseudo-terminals have no modem lines): what a counter that
// moved means, and a change that comes between two waits.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "posix/line_counts.h"
#include "posix/line_watcher.h"
#include "posix/serial_device.h"
#include "threading/thread.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;

struct CountsCase {
  const char* name;
  LineCounts after;  // from all zero
  std::uint32_t events;
  std::uint32_t errors;
};

class LineCountsTest : public ::testing::TestWithParam<CountsCase> {};

TEST_P(LineCountsTest, MovedCountersGiveEventBitsAndErrorFlags) {
  const LineCounts before{};
  EXPECT_EQ(lineEventBits(before, GetParam().after), GetParam().events);
  EXPECT_EQ(lineErrorFlags(before, GetParam().after), GetParam().errors);
  // Nothing moved: nothing to report.
  EXPECT_EQ(lineEventBits(GetParam().after, GetParam().after), 0u);
  EXPECT_EQ(lineErrorFlags(GetParam().after, GetParam().after), 0u);
}

using Counter = int LineCounts::*;
LineCounts moved(Counter counter, int by = 1) {
  LineCounts c{};
  c.*counter = by;
  return c;
}

INSTANTIATE_TEST_SUITE_P(Counters, LineCountsTest,
                         ::testing::Values(CountsCase{"cts", moved(&LineCounts::cts), EV_CTS, 0},
                                           CountsCase{"dsr", moved(&LineCounts::dsr), EV_DSR, 0},
                                           CountsCase{"carrier", moved(&LineCounts::dcd), EV_RLSD, 0},
                                           CountsCase{"ring_twice", moved(&LineCounts::rng, 2), EV_RING, 0},
                                           CountsCase{"framing", moved(&LineCounts::frame), EV_ERR, CE_FRAME},
                                           CountsCase{"overrun", moved(&LineCounts::overrun), EV_ERR, CE_OVERRUN},
                                           CountsCase{"parity", moved(&LineCounts::parity), EV_ERR, CE_RXPARITY},
                                           // A break is an error flag but no event of its own.
                                           CountsCase{"break", moved(&LineCounts::brk), 0, CE_BREAK},
                                           CountsCase{"all", LineCounts{1, 1, 1, 1, 1, 1, 1, 1},
                                                      EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_ERR,
                                                      CE_FRAME | CE_OVERRUN | CE_RXPARITY | CE_BREAK}),
                         [](const auto& info) { return std::string(info.param.name); });

// Counters that the test moves. A wait ends only for a change made while it
// waits, as the kernel's does; a change "between waits" wakes nothing. A wait
// that sees nothing for its bound ends with EINTR.
class FakeCounters : public LineCounterSource {
 public:
  bool read(LineCounts& counts) override {
    std::lock_guard lock(mutex_);
    counts = counts_;
    if (changeAfterNextRead_) {
      changeAfterNextRead_ = false;
      ++counts_.dsr;  // lands after this read, before the next wait
    }
    if (readsBeforeChange_ > 0 && --readsBeforeChange_ == 0) ++counts_.rng;
    return true;
  }
  int waitChange(std::chrono::milliseconds bound) override {
    std::unique_lock lock(mutex_);
    ++waits_;
    changed_.notify_all();
    const int seen = wakes_;
    if (!changed_.wait_for(lock, bound, [&] { return wakes_ != seen || interrupted_; })) {
      ++boundsRunOut_;
      return EINTR;
    }
    if (interrupted_) {
      interrupted_ = false;
      return EINTR;
    }
    return 0;
  }
  // DSR moves now, whoever reads next.
  void moveDsr() {
    std::lock_guard lock(mutex_);
    ++counts_.dsr;
  }
  // The ring counter moves right after the watcher's count-th read from now.
  void changeAfterReads(int count) {
    std::lock_guard lock(mutex_);
    readsBeforeChange_ = count;
  }
  void interrupt() {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    changed_.notify_all();
  }
  // CTS moves while the watcher waits; DSR moves right after the watcher's
  // first look at the counters once woken.
  // Returns the number of waits begun so far.
  int changeThenChangeBetweenWaits() {
    std::lock_guard lock(mutex_);
    ++counts_.cts;
    changeAfterNextRead_ = true;
    ++wakes_;
    changed_.notify_all();
    return waits_;
  }
  // Waits that ended only because their bound ran out: the watcher's rechecks.
  int boundsRunOut() {
    std::lock_guard lock(mutex_);
    return boundsRunOut_;
  }
  bool waitsReach(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return waits_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  LineCounts counts_;
  bool changeAfterNextRead_ = false;
  int boundsRunOut_ = 0;
  int readsBeforeChange_ = 0;
  bool interrupted_ = false;
  int wakes_ = 0;
  int waits_ = 0;
};

std::uint64_t signalsAt(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) != 1) return 0;
  std::uint64_t count = 0;
  return ::read(fd, &count, sizeof count) == sizeof count ? count : 0;
}

TEST(LineWatcherTest, ChangeBetweenTwoWaitsIsReportedBeforeWaitingAgain) {
  auto source = std::make_unique<FakeCounters>();
  FakeCounters* counters = source.get();
  auto interrupt = [counters] { counters->interrupt(); };
  LineWatcher watcher(std::move(source), interrupt, LineCounts{});
  ASSERT_TRUE(counters->waitsReach(1));
  EXPECT_EQ(signalsAt(watcher.fd()), 0u);

  const int waits = counters->changeThenChangeBetweenWaits();
  ASSERT_TRUE(counters->waitsReach(waits + 1));  // back in a wait
  // One signal for the change it waited for, one for the change that came
  // while it was not waiting.
  EXPECT_EQ(signalsAt(watcher.fd()), 2u);
}

// The watcher looks at the counters before it waits; a change right after
// that look is taken by the kernel as where the wait begins, and no wait ends
// for it. It must still be reported, within the watcher's bound (the test
// allows far more than that bound).
TEST(LineWatcherTest, ChangeJustBeforeTheWaitIsReportedWithinTheBound) {
  auto source = std::make_unique<FakeCounters>();
  FakeCounters* counters = source.get();
  counters->changeAfterReads(1);
  auto interrupt = [counters] { counters->interrupt(); };
  LineWatcher watcher(std::move(source), interrupt, LineCounts{});
  ASSERT_TRUE(counters->waitsReach(1));
  pollfd p{watcher.fd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, static_cast<int>(std::chrono::milliseconds(5s).count())), 1) << "the change was never reported";
  EXPECT_EQ(signalsAt(watcher.fd()), 1u);
}

// The owner reads the counters at open and compares later readings with
// that one. A change after that reading and before the watcher's thread first
// looks must be signalled, not taken as the watcher's starting point (where it
// would wait, unreported, for some later change). At once: before the
// watcher's first recheck, which would find it too.
TEST(LineWatcherTest, ChangeBeforeTheThreadStartsIsSignalledAtOnce) {
  auto source = std::make_unique<FakeCounters>();
  FakeCounters* counters = source.get();
  const LineCounts ownersReading;  // all zero, as the fake starts
  counters->moveDsr();
  auto interrupt = [counters] { counters->interrupt(); };
  LineWatcher watcher(std::move(source), interrupt, ownersReading);
  pollfd p{watcher.fd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, static_cast<int>(std::chrono::milliseconds(5s).count())), 1) << "the change was never reported";
  EXPECT_EQ(counters->boundsRunOut(), 0) << "reported only by a recheck";
  EXPECT_EQ(signalsAt(watcher.fd()), 1u);
}

// Tells, through a thread_local object of the watcher's thread, when that
// thread has exited. Shared, since the thread may exit after the watcher is gone.
struct ThreadExit {
  std::mutex mutex;
  std::condition_variable exited;
  bool done = false;
};

struct ExitNotice {
  std::shared_ptr<ThreadExit> exit;
  ~ExitNotice() {
    if (!exit) return;
    std::lock_guard lock(exit->mutex);
    exit->done = true;
    exit->exited.notify_all();
  }
};

thread_local ExitNotice exitNotice;

// A port that fails once its wait is interrupted: the watcher's thread then
// ends on its own, while the destructor is still sending stops.
class EndingCounters : public LineCounterSource {
 public:
  explicit EndingCounters(std::shared_ptr<ThreadExit> exit) : exit_(std::move(exit)) {}
  bool read(LineCounts& counts) override {
    counts = LineCounts{};
    return true;
  }
  int waitChange(std::chrono::milliseconds bound) override {
    exitNotice.exit = exit_;
    std::unique_lock lock(mutex_);
    waiting_ = true;
    changed_.notify_all();
    return changed_.wait_for(lock, bound, [&] { return interrupted_; }) ? EIO : EINTR;
  }
  void interrupt() {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    changed_.notify_all();
  }
  bool waiting() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return waiting_; });
  }

 private:
  std::shared_ptr<ThreadExit> exit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool waiting_ = false;
  bool interrupted_ = false;
};

// The stop is a signal to the watcher's thread: it must never be sent once
// that thread may have exited. The test's stop gives the thread every chance
// to exit between the destructor's decision to send and the sending.
TEST(LineWatcherTest, StopNeverReachesAThreadThatHasExited) {
  auto exit = std::make_shared<ThreadExit>();
  auto source = std::make_unique<EndingCounters>(exit);
  EndingCounters* counters = source.get();
  std::atomic<int> stopsAfterExit{0};
  {
    LineWatcher watcher(
        std::move(source),
        [counters, exit, &stopsAfterExit] {
          counters->interrupt();
          std::unique_lock lock(exit->mutex);
          exit->exited.wait_for(lock, 500ms, [&] { return exit->done; });
          if (exit->done) ++stopsAfterExit;  // here the signal would go to a thread that is gone
        },
        LineCounts{});
    ASSERT_TRUE(counters->waiting());
  }
  EXPECT_EQ(stopsAfterExit.load(), 0);
}

int openDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// A watcher whose thread cannot start raises the system's reason and keeps
// no descriptor, so the port's opening can fail cleanly.
TEST(LineWatcherTest, ThreadThatCannotStartRaisesAndKeepsNothing) {
  platform::setThreadLauncher(
      [](std::function<void()>) { throw std::system_error(EAGAIN, std::generic_category(), "thread"); });
  const int before = openDescriptors();
  try {
    LineWatcher watcher(std::make_unique<FakeCounters>(), nullptr, LineCounts{});
    ADD_FAILURE() << "the watcher started";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EAGAIN);
  }
  platform::setThreadLauncher(nullptr);
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
