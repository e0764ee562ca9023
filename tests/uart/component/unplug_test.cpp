// The USB adapter pulled out while the port is open and busy, as a user yanks
// a cable, then plugged back in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "guest_port.h"
#include "support/process_cpu_time.h"
#include "uart_fixture.h"

namespace uart_test {
namespace {

using namespace std::chrono_literals;
using AdapterPulled = UartPortTest;

double millis(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

TEST_F(AdapterPulled, WhileBusyEndsTheOpeningOnceAndOpensAgainWhenBack) {
  if (!isFtdi()) GTEST_SKIP() << "only the USB adapter can be pulled out";
  const std::string& path = environment().port;
  // Busy: bytes going out and coming back through the host end's echo.
  ASSERT_EQ(ask("FLUSH"), "OK");
  ASSERT_EQ(ask("ECHO ON"), "OK");
  // Counted once the control channel is open.
  const int descriptorsBefore = openDescriptorCount();
  const auto settled = settledThreadCount();
  ASSERT_TRUE(settled.has_value()) << "threads of earlier openings still run";
  const int threadsBefore = *settled;
  open({115200});
  // A kilobyte at a time, each once the last has come back: a stream the
  // host end's echo keeps up with.
  const std::string piece(1024, 'u');
  const auto sendPiece = [&] {
    const std::size_t before = received.size();
    port.Send(piece);
    return pumpUntil([&] { return received.size() >= before + piece.size() || closes > 0; }, 10s);
  };
  ASSERT_TRUE(sendPiece()) << "no echo";

  auto unplugged = askLater("UNPLUG", 20s);
  const auto pulled = std::chrono::steady_clock::now();
  while (closes == 0 && std::chrono::steady_clock::now() - pulled < 20s) sendPiece();
  ASSERT_TRUE(pumpUntil([&] { return unplugged.wait_for(0s) == std::future_status::ready; }, 20s));
  ASSERT_EQ(closes, 1) << "OnPortClose after the unplug";
  const int closesAfterUnplug = closes;
  EXPECT_EQ(unplugged.get(), "OK");
  EXPECT_FALSE(port.IsOpen());
  const std::size_t echoed = received.size();

  // No spinning: over a second of the main loop, the process stays idle.
  const auto cpuBefore = serial_test::processCpuTime();
  pumpFor(1s);
  const auto cpu = serial_test::processCpuTime() - cpuBefore;
  EXPECT_EQ(closes, 1) << "OnPortClose must fire exactly once";
  const int closesASecondLater = closes;
  EXPECT_LT(cpu, 250ms) << "CPU time over one second after the unplug";

  // Descriptor, lock and threads given back.
  EXPECT_TRUE(waitUntil([&] { return threadCount() == threadsBefore; }, 5s))
      << threadCount() << " threads, " << threadsBefore << " before";
  EXPECT_EQ(openDescriptorCount(), descriptorsBefore);

  // Meanwhile an Open fails as for any missing port.
  try {
    port.Open();
    ADD_FAILURE() << "Open succeeded without the adapter";
  } catch (const EComError& e) {
    EXPECT_EQ(std::string(e.what()), "TCOMPORT : cannot open " + path + "\rNo such file or directory");
  }
  EXPECT_EQ(opens, 1);

  ASSERT_EQ(ask("PLUG", 20s), "OK");
  // The adapter comes back under the same name only if nothing holds the old one.
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(path); }, 20s)) << path << " did not come back";
  received.clear();
  // The node comes back before the driver has taken the adapter whole: until
  // then an open fails with "No such device or address" (seen under load),
  // as it would for any program opening it that soon.
  std::string refusal;
  const auto reopened = [&] {
    try {
      open({115200});
      return true;
    } catch (const EComError& e) {
      refusal = e.what();
      return !refusal.ends_with("No such device or address");
    }
  };
  ASSERT_TRUE(waitUntil(reopened, 20s)) << refusal;
  ASSERT_TRUE(port.IsOpen()) << refusal;
  EXPECT_EQ(opens, 2);
  // Echoes of the last opening may still be under way: the new bytes come last.
  port.Send("plugged back");
  EXPECT_TRUE(pumpUntil([&] { return received.ends_with("plugged back"); }, 10s)) << received.size() << " bytes echoed";
  EXPECT_EQ(ask("ECHO OFF"), "OK");
  port.Close();
  EXPECT_EQ(closes, 2);
  EXPECT_TRUE(lockIsFree(path));
  std::printf(
      "[ unplug   ] %s: %zu bytes echoed before the unplug; OnPortClose %d time(s) at once, %d a second later; "
      "CPU %.1f ms over 1 s after; descriptors %d -> %d; reopened on %s\n",
      environment().driver.c_str(), echoed, closesAfterUnplug, closesASecondLater, millis(cpu), descriptorsBefore,
      openDescriptorCount(), path.c_str());
  std::fflush(stdout);
}

}  // namespace
}  // namespace uart_test
