// Close while output is on its way to a device that takes it at its line
// rate: the USB serial driver holds what the device has not taken yet in a
// buffer of its own (4 KiB), which tcflush() does not empty and which the
// kernel's close() waits for, up to the port's closing wait (30 s). Close
// must not wait: the output still queued is dropped, and none of it reaches
// the device after the port opens again. The port opens again at once, and
// cycles of it leave no descriptor, thread or lock behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "process_resources.h"
#include "support/hang_guard.h"
#include "usb_port_fixture.h"

namespace usb_test {
namespace {

using namespace std::chrono_literals;

// Far more than the driver's buffer and the device's together: the rest
// waits in the component's own queue.
constexpr std::size_t kQueued = std::size_t{64} * 1024;
constexpr auto kCloseBound = 500ms;
// 8N1: a start bit, 8 data bits, a stop bit.
constexpr double kBitsPerByte = 10;
// What the device may take beside the line's share: its transmit buffer
// (the FT232BM's 128 bytes, one packet on ACM) and the packet it is reading.
constexpr std::size_t kPacket = 64;
std::size_t deviceBuffer() { return isFtdi() ? 128 : kPacket; }

class CloseWithOutputQueued : public UsbPortTest, public ::testing::WithParamInterface<std::uint32_t> {
 protected:
  // Opens at the case's rate, queues kQueued bytes, lets the line take some
  // for span, then closes; how long Close took. beforeClose runs just
  // before the Close, with the time since the bytes were queued.
  std::chrono::steady_clock::duration sendThenClose(
      std::chrono::milliseconds span,
      const std::function<void(std::chrono::steady_clock::duration)>& beforeClose = {}) {
    open({GetParam()});
    const auto queuedAt = std::chrono::steady_clock::now();
    port.Send(std::string(kQueued, 'c'));
    pumpFor(span);
    if (beforeClose) beforeClose(std::chrono::steady_clock::now() - queuedAt);
    const serial_test::HangGuard guard("Close with output queued", 60s);
    const auto start = std::chrono::steady_clock::now();
    port.Close();
    return std::chrono::steady_clock::now() - start;
  }
  static double ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  }
  // What the device has taken from the host since CLEAR.
  static std::size_t deviceTook() {
    const auto words = ask("RECEIVED");
    return words.empty() ? 0 : words[0].size() / 2;
  }
  // Bytes the line takes at the case's rate over span.
  static double lineShare(std::chrono::steady_clock::duration span) {
    return GetParam() / kBitsPerByte * std::chrono::duration<double>(span).count();
  }
};

// The device takes the output at the line's pace before the Close: no more
// than the line's share of the time since the bytes were queued, beside what
// its buffer and one packet hold. After the Close nothing more: what it took
// by 2 s after the port opened again is what it had taken as the Close
// returned, but for the packet it was reading then and one more it may have
// read before the driver's close ended the transfer. (While the Close runs
// the line goes on draining and the device takes the host's bytes: seen,
// 192 bytes during a Close of 197 ms at 9600 baud on Debian 13.)
TEST_P(CloseWithOutputQueued, ReturnsWithinHalfASecondAndNothingQueuedReachesTheDeviceAfter) {
  ask("CLEAR");
  std::size_t taken = 0;
  double share = 0;
  const auto took = sendThenClose(1500ms, [&](std::chrono::steady_clock::duration sinceQueued) {
    taken = deviceTook();
    share = lineShare(sinceQueued);
  });
  const std::size_t takenAtClose = deviceTook();
  const double bound = share + static_cast<double>(deviceBuffer() + kPacket);
  EXPECT_EQ(closes, 1);
  port.Open();
  EXPECT_TRUE(port.IsOpen());
  pumpFor(2s);
  const std::size_t takenAfter = deviceTook();
  std::printf(
      "[ close    ] %s at %u baud: %zu bytes queued, the device took %zu before Close (the line's share "
      "%.0f, bound %.0f), Close took %.0f ms, %zu more during it, %zu more by 2 s after the port opened again\n",
      environment().driver.c_str(), GetParam(), kQueued, taken, share, bound, ms(took), takenAtClose - taken,
      takenAfter - takenAtClose);
  std::fflush(stdout);
  EXPECT_LT(took, kCloseBound) << "Close took " << ms(took) << " ms";
  EXPECT_LE(static_cast<double>(taken), bound) << "the device took the output faster than its line";
  EXPECT_GT(taken, 0u) << "the device took nothing before the Close";
  EXPECT_LE(takenAfter - takenAtClose, 2 * kPacket) << "output queued before the Close reached the device after it";
}

TEST_P(CloseWithOutputQueued, TwentyCyclesLeaveNoDescriptorThreadOrLockBehind) {
  constexpr int kCycles = 20;
  const int descriptorsBefore = uart_test::openDescriptorCount();
  const auto settled = uart_test::settledThreadCount();
  ASSERT_TRUE(settled.has_value()) << "threads of earlier openings still run";
  std::chrono::steady_clock::duration slowest{};
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    const auto took = sendThenClose(100ms);
    slowest = std::max(slowest, took);
    ASSERT_LT(took, kCloseBound) << "cycle " << cycle << ": Close took " << ms(took) << " ms";
  }
  std::printf("[ close    ] %s at %u baud: %d cycles, the slowest Close %.0f ms\n", environment().driver.c_str(),
              GetParam(), kCycles, ms(slowest));
  std::fflush(stdout);
  EXPECT_EQ(closes, kCycles);
  EXPECT_TRUE(uart_test::waitUntil([&] { return uart_test::threadCount() == *settled; }, 5s))
      << uart_test::threadCount() << " threads, " << *settled << " before";
  EXPECT_EQ(uart_test::openDescriptorCount(), descriptorsBefore);
  EXPECT_TRUE(uart_test::lockIsFree(environment().port));
}

INSTANTIATE_TEST_SUITE_P(Rates, CloseWithOutputQueued, ::testing::Values(1200u, 9600u),
                         [](const auto& info) { return "b" + std::to_string(info.param); });

}  // namespace
}  // namespace usb_test
