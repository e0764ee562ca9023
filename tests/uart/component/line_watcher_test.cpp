// The line watcher on a driver that has TIOCMIWAIT: it runs while a
// line-event handler is set (the fixture sets OnError), starting with the
// opening or with the first handler set while open, and stopping with the
// last one unset; many Open/Close cycles with it running each end within a
// bound and leave no descriptor, thread or lock behind.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "guest_port.h"
#include "support/hang_guard.h"
#include "uart_fixture.h"

namespace uart_test {
namespace {

using namespace std::chrono_literals;
using LineWatcherOnDriver = UartPortTest;

// The driver counts modem-line interrupts (TIOCGICOUNT) where it can wait for them.
bool driverWatchesLines(int fd) { return interruptCounts(fd).has_value(); }

TEST_F(LineWatcherOnDriver, StartsAndWaitsInTheDriversModemLineWait) {
  const auto settled = settledThreadCount();
  ASSERT_TRUE(settled.has_value()) << "threads of earlier openings still run";
  const int threadsBefore = *settled;
  open({});
  const int fd = portDescriptor();
  if (!driverWatchesLines(fd)) GTEST_SKIP() << environment().driver << " counts no modem-line interrupts";
  EXPECT_TRUE(waitUntil([&] { return threadWaitsInIoctl(fd, TIOCMIWAIT); }, 5s))
      << "no thread waits in TIOCMIWAIT on the port";
  // The reader and the watcher.
  EXPECT_EQ(threadCount(), threadsBefore + 2);
}

// Nobody listening: the reader alone. Setting OnCTSChanged starts the
// watcher; unsetting it stops the watcher again. (No CTS change is made
// here: QEMU's 16550 shows its loopback's CTS in the modem status it reads
// back, but raises no modem-status interrupt for it, so the driver counts
// nothing and no event can come. The USB test devices change CTS for real:
// tests/uart/usb/line_events_test.cpp.)
TEST_F(LineWatcherOnDriver, RunsOnlyWhileALineEventHandlerIsSet) {
  const auto settled = settledThreadCount();
  ASSERT_TRUE(settled.has_value()) << "threads of earlier openings still run";
  const int threadsBefore = *settled;
  port.SetOnError(nullptr);  // the fixture's: no line-event handler is left
  open({});
  const int fd = portDescriptor();
  if (!driverWatchesLines(fd)) GTEST_SKIP() << environment().driver << " counts no modem-line interrupts";
  pumpFor(300ms);
  EXPECT_EQ(threadCount(), threadsBefore + 1) << "more than the reader runs with no line-event handler";
  EXPECT_FALSE(threadWaitsInIoctl(fd, TIOCMIWAIT));

  port.SetOnCTSChanged([](bool) {});
  ASSERT_TRUE(waitUntil([&] { return threadWaitsInIoctl(fd, TIOCMIWAIT); }, 5s)) << "no watcher after OnCTSChanged";
  EXPECT_EQ(threadCount(), threadsBefore + 2);

  port.SetOnCTSChanged(nullptr);
  EXPECT_TRUE(waitUntil([&] { return threadCount() == threadsBefore + 1; }, 5s))
      << threadCount() << " threads after the handler was unset";
  EXPECT_FALSE(threadWaitsInIoctl(fd, TIOCMIWAIT));
}

TEST_F(LineWatcherOnDriver, OpenCloseCyclesEndWithinBoundAndLeaveNothingBehind) {
  constexpr int kCycles = 200;
  // Far above a cycle's time under an emulated CPU, far below a hang.
  constexpr auto kCycleBound = 2s;
  const int descriptorsBefore = openDescriptorCount();
  const auto settled = settledThreadCount();
  ASSERT_TRUE(settled.has_value()) << "threads of earlier openings still run";
  const int threadsBefore = *settled;
  open({});
  const bool watches = driverWatchesLines(portDescriptor());
  port.Close();
  if (!watches) GTEST_SKIP() << environment().driver << " counts no modem-line interrupts";
  opens = closes = 0;

  std::chrono::nanoseconds total{}, slowest{};
  int watcherSeen = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    const serial_test::HangGuard guard("Open/Close cycle " + std::to_string(cycle), 30s);
    const auto start = std::chrono::steady_clock::now();
    open({});
    ASSERT_TRUE(port.IsOpen());
    const auto opened = std::chrono::steady_clock::now();
    // Every other cycle closes only once the watcher sits in its wait; the
    // rest close at once, while it may still be on its way there.
    std::chrono::nanoseconds waited{};
    if (cycle % 2 == 1) {
      const int fd = portDescriptor();
      if (waitUntil([&] { return threadWaitsInIoctl(fd, TIOCMIWAIT); }, 5s)) ++watcherSeen;
      waited = std::chrono::steady_clock::now() - opened;
    }
    port.Close();
    const auto took = std::chrono::steady_clock::now() - start - waited;
    total += took;
    slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::nanoseconds>(took));
    ASSERT_LT(took, kCycleBound) << "cycle " << cycle;
    ASSERT_EQ(closes, cycle + 1);
  }
  EXPECT_EQ(opens, kCycles);
  EXPECT_EQ(watcherSeen, kCycles / 2) << "the watcher was not seen waiting in every cycle that looked";

  // Detached threads are gone a moment after Close has seen their end.
  EXPECT_TRUE(waitUntil([&] { return threadCount() == threadsBefore; }, 5s))
      << threadCount() << " threads, " << threadsBefore << " before";
  EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
  EXPECT_TRUE(lockIsFree(environment().port));

  const auto ms = [](std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::printf(
      "[ watcher  ] %s: %d Open/Close cycles with the watcher running: total %.1f ms, mean %.2f ms, "
      "slowest %.2f ms (the wait for the watcher excluded)\n",
      environment().driver.c_str(), kCycles, ms(total), ms(total) / kCycles, ms(slowest));
  std::fflush(stdout);
}

}  // namespace
}  // namespace uart_test
