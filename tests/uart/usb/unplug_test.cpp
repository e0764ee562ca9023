// The device pulled off the bus while the component has its port open, then
// plugged in again as a new device. The opening that ended gives back its
// descriptors, its threads and the port's lock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "process_resources.h"
#include "support/process_cpu_time.h"
#include "usb_port_fixture.h"

namespace usb_test {
namespace {

using namespace std::chrono_literals;
using DevicePulled = UsbPortTest;

TEST_F(DevicePulled, EndsTheOpeningOnceWithoutSpinningAndOpensAgainWhenBack) {
  const std::string& path = environment().port;
  const int descriptorsBefore = uart_test::openDescriptorCount();
  const auto settled = uart_test::settledThreadCount();
  ASSERT_TRUE(settled.has_value()) << "threads of earlier openings still run";
  open();
  const auto pulled = std::chrono::steady_clock::now();
  ask("UNPLUG");
  ASSERT_TRUE(pumpUntil([&] { return closes > 0; }, 10s)) << "no OnPortClose after the unplug";
  const auto noticed = std::chrono::steady_clock::now() - pulled;
  EXPECT_FALSE(port.IsOpen());
  const auto cpuBefore = serial_test::processCpuTime();
  pumpFor(1s);
  const auto cpu = serial_test::processCpuTime() - cpuBefore;
  EXPECT_EQ(closes, 1);
  EXPECT_LT(cpu, 250ms) << "CPU time over one second after the unplug";
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(errors, 0);
  EXPECT_TRUE(uart_test::waitUntil([&] { return uart_test::threadCount() == *settled; }, 5s))
      << uart_test::threadCount() << " threads after the unplug, " << *settled << " before the opening";
  EXPECT_EQ(uart_test::openDescriptorCount(), descriptorsBefore);

  ask("PLUG");
  ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(path); }, 20s)) << path << " did not come back";
  EXPECT_TRUE(uart_test::lockIsFree(path)) << "the port's lock is still held after the unplug";
  open();
  EXPECT_EQ(opens, 2);
  ask("DATA 6261636b");
  EXPECT_TRUE(pumpUntil([&] { return received == "back"; }, 5s)) << hex(received);
  // The reader samples the lines as it arms its next wait: a change before
  // that sample is reported with the inverse of its level. Armed first.
  pumpFor(300ms);
  ask("LINES DSR=1");
  EXPECT_TRUE(pumpUntil([&] { return !events.empty(); }, 5s)) << "no event for DSR after the replug";
  pumpFor(300ms);
  EXPECT_EQ(events, (std::vector<LineEvent>{{Line::DSR, true}})) << describe(events);
  port.Close();
  EXPECT_EQ(closes, 2);
  std::printf(
      "[ unplug   ] %s: OnPortClose %.0f ms after the unplug request, once; CPU %.1f ms over 1 s after; "
      "reopened after the replug, data and DSR through\n",
      environment().driver.c_str(), std::chrono::duration<double, std::milli>(noticed).count(),
      std::chrono::duration<double, std::milli>(cpu).count());
  std::fflush(stdout);
}

}  // namespace
}  // namespace usb_test
