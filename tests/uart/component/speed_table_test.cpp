// What the 8250 driver does with a speed, set with plain termios2 on the
// guest's 16550 (the component is not involved): the speed termios holds
// afterwards, and the rate a real 16550's line would then run at, computed
// here as the driver computes it: the UART's base rate over the driver's
// divisor (uart_rate.h). It is not observed: QEMU's 16550 passes bytes at
// once, whatever its divisor. Between two divisors termios keeps the number
// asked for while the divisor gives the nearer rate; above the base rate the
// driver takes the line's previous speed instead and writes that into
// termios. Neither is reported as an error. Each row prints one line of the
// table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "raw_line.h"
#include "support/line_settings_readback.h"
#include "uart_fixture.h"
#include "uart_rate.h"

namespace uart_test {
namespace {

// QEMU's 16550 runs on the PC's 1.8432 MHz clock.
constexpr std::uint32_t kBase = 115200;
// The line's speed before each row, a rate the driver keeps when it refuses one.
constexpr std::uint32_t kPrevious = 4800;

struct SpeedRow {
  const char* name;
  std::uint32_t asked;
  std::uint32_t held;  // in termios after the set
  double computed;     // kBase / divisor: the rate a real 16550 would run at
};

// clang-format off
const SpeedRow kRows[] = {
    // The termios table's rates up to the base rate: whole divisors.
    {"b110",     110,     110,       kBase / 1047.0},
    {"b300",     300,     300,       300},
    {"b1200",    1200,    1200,      1200},
    {"b9600",    9600,    9600,      9600},
    {"b38400",   38400,   38400,     38400},
    {"b57600",   57600,   57600,     57600},
    {"b115200",  115200,  115200,    115200},
    // Outside the termios table, yet a whole divisor (8).
    {"b14400",   14400,   14400,     14400},
    // Between two divisors: termios keeps the number, the divisor gives another rate.
    {"b31250",   31250,   31250,     28800},   // divisor 4 (3.69 rounded)
    {"b56000",   56000,   56000,     57600},   // divisor 2 (2.06)
    {"b62500",   62500,   62500,     57600},   // divisor 2 (1.84)
    {"b100000",  100000,  100000,    115200},  // divisor 1 (1.15)
    // Above the base rate: the driver keeps the previous speed.
    {"b230400",  230400,  kPrevious, kPrevious},
    {"b250000",  250000,  kPrevious, kPrevious},
    {"b460800",  460800,  kPrevious, kPrevious},
    {"b1000000", 1000000, kPrevious, kPrevious},
};
// clang-format on

class SpeedOn16550 : public ::testing::TestWithParam<SpeedRow> {
 protected:
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
  }
  int fd_ = -1;
};

TEST_P(SpeedOn16550, TermiosHoldsAndTheDivisorGivesTheComputedRate) {
  const SpeedRow& row = GetParam();
  fd_ = ::open(environment().port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd_, 0) << environment().port;
  const auto base = baudBase(fd_);
  ASSERT_TRUE(base.has_value()) << "TIOCGSERIAL gives no base rate";
  ASSERT_EQ(*base, kBase) << "the rows are for a 1.8432 MHz 16550";
  ASSERT_TRUE(setRawLine(fd_, B4800, CS8));
  ASSERT_EQ(serial_test::readLineSettings(fd_)->outputSpeed, kPrevious);

  ASSERT_TRUE(setSpeed(fd_, row.asked)) << "the driver refused the set itself";
  const auto held = serial_test::readLineSettings(fd_);
  ASSERT_TRUE(held.has_value());
  const double computed = computedRate16550(*base, held->outputSpeed);
  std::printf(
      "[ speed    ] 16550 base %u | asked %7u | termios %7u | divisor %4u | computed rate %9.2f | error %+7.2f %%\n",
      *base, row.asked, held->outputSpeed, divisor16550(*base, held->outputSpeed), computed,
      errorPercent(computed, row.asked));
  std::fflush(stdout);

  EXPECT_EQ(held->outputSpeed, row.held);
  EXPECT_EQ(held->inputSpeed, row.held);
  EXPECT_LT(std::fabs(computed - row.computed), 0.005) << "computed rate " << computed;
}

INSTANTIATE_TEST_SUITE_P(Rows, SpeedOn16550, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace uart_test
