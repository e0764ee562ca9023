// Close while output is still queued on a slow line: the host end reads
// nothing, so the UART stops with the kernel's output buffer full. The
// kernel's own close waits up to 30 s (the port's closing wait) for that
// buffer to drain; Close must not: the output still queued is abandoned.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "guest_port.h"
#include "support/hang_guard.h"
#include "uart_fixture.h"

namespace uart_test {
namespace {

using namespace std::chrono_literals;
class CloseWithOutputQueued : public UartPortTest, public ::testing::WithParamInterface<std::uint32_t> {};

// More than the host end's pseudo-terminal and the kernel's output buffer hold together.
constexpr std::size_t kBytes = std::size_t{64} * 1024;
constexpr auto kCloseBound = 500ms;

int kernelOutputQueue(int fd) {
  int n = -1;
  return ioctl(fd, TIOCOUTQ, &n) == 0 ? n : -1;
}

TEST_P(CloseWithOutputQueued, ReturnsWithinHalfASecond) {
  // From here on the host end reads nothing until its FLUSH.
  ASSERT_EQ(ask("FLUSH"), "OK");
  open({GetParam()});
  const int fd = portDescriptor();
  port.Send(std::string(kBytes, 'c'));
  // The wire stalls once the host end's pseudo-terminal is full.
  int queued = 0;
  ASSERT_TRUE(pumpUntil(
      [&] {
        const int before = kernelOutputQueue(fd);
        pumpFor(200ms);
        queued = kernelOutputQueue(fd);
        return queued > 0 && queued == before;
      },
      20s))
      << "the kernel's output queue did not settle with bytes in it (" << queued << ")";

  const serial_test::HangGuard guard("Close with output queued", 60s);
  const auto start = std::chrono::steady_clock::now();
  port.Close();
  const auto took = std::chrono::steady_clock::now() - start;
  const double ms = std::chrono::duration<double, std::milli>(took).count();
  std::printf("[ close    ] %s: Close at %u baud with %d bytes in the kernel's output queue took %.0f ms\n",
              environment().driver.c_str(), GetParam(), queued, ms);
  std::fflush(stdout);
  EXPECT_LT(took, kCloseBound) << "Close took " << ms << " ms";
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(ask("FLUSH"), "OK");
}

INSTANTIATE_TEST_SUITE_P(Rates, CloseWithOutputQueued, ::testing::Values(1200u, 9600u),
                         [](const auto& info) { return "b" + std::to_string(info.param); });

}  // namespace
}  // namespace uart_test
