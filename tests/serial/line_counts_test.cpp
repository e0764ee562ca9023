// Modem lines and line errors through the kernel's counters, on a fake
// counter source (pseudo-terminals have no modem lines): what a counter that
// moved means, and a change that comes between two waits.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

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
// waits, as the kernel's does; a change "between waits" wakes nothing.
class FakeCounters : public LineCounterSource {
 public:
  bool read(LineCounts& counts) override {
    std::lock_guard lock(mutex_);
    counts = counts_;
    if (changeAfterNextRead_) {
      changeAfterNextRead_ = false;
      ++counts_.dsr;  // lands after this read, before the next wait
    }
    return true;
  }
  int waitChange() override {
    std::unique_lock lock(mutex_);
    ++waits_;
    changed_.notify_all();
    const int seen = wakes_;
    changed_.wait(lock, [&] { return wakes_ != seen || interrupted_; });
    if (interrupted_) {
      interrupted_ = false;
      return EINTR;
    }
    return 0;
  }
  void interrupt() {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    changed_.notify_all();
  }
  // CTS moves while the watcher waits; DSR moves right after the watcher's
  // first look at the counters once woken.
  void changeThenChangeBetweenWaits() {
    std::lock_guard lock(mutex_);
    ++counts_.cts;
    changeAfterNextRead_ = true;
    ++wakes_;
    changed_.notify_all();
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
  LineWatcher watcher(std::move(source), [counters] { counters->interrupt(); });
  ASSERT_TRUE(counters->waitsReach(1));
  EXPECT_EQ(signalsAt(watcher.fd()), 0u);

  counters->changeThenChangeBetweenWaits();
  ASSERT_TRUE(counters->waitsReach(2));  // back in a wait
  // One signal for the change it waited for, one for the change that came
  // while it was not waiting.
  EXPECT_EQ(signalsAt(watcher.fd()), 2u);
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
    LineWatcher watcher(std::make_unique<FakeCounters>(), nullptr);
    ADD_FAILURE() << "the watcher started";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EAGAIN);
  }
  platform::setThreadLauncher(nullptr);
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
