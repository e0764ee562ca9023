// The check after applying line settings: a driver that put another value in
// place of one asked for (a rate, a character size) is caught, and the line
// in force before comes back. A pseudo-terminal cannot substitute a rate, so
// the comparison has its own table; a pty that is taken at its word about its
// framing shows the whole path, since it really does replace CS7 with CS8.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "posix/line_settings.h"
#include "posix/termios2_line.h"
#include "pty_pair.h"
#include "support/line_settings_readback.h"

namespace {

using platform::DriverFraming;
using platform::LineSettings;

// 19200 baud, 7 data bits, odd parity, two stop bits.
LineSettings sevenOddTwo() {
  LineSettings line;
  line.inputRate = line.outputRate = 19200;
  line.dataBits = 7;
  line.parity = line.parityOdd = line.longStop = true;
  return line;
}

struct ReadbackCase {
  const char* name;
  void (*change)(LineSettings& got);  // what the driver did instead
  bool takenWhenReported;
  bool takenOnPseudoTerminal;
};

class LineTakenTest : public ::testing::TestWithParam<ReadbackCase> {};

TEST_P(LineTakenTest, ComparesWhatDriverCanReport) {
  const auto& c = GetParam();
  const LineSettings asked = sevenOddTwo();
  LineSettings got = asked;
  c.change(got);
  EXPECT_EQ(platform::lineTaken(asked, got, DriverFraming::Reported), c.takenWhenReported);
  EXPECT_EQ(platform::lineTaken(asked, got, DriverFraming::EightBitsNoParity), c.takenOnPseudoTerminal);
}

INSTANTIATE_TEST_SUITE_P(
    Substitutions, LineTakenTest,
    ::testing::Values(ReadbackCase{"AsAsked", [](LineSettings&) {}, true, true},
                      ReadbackCase{"OutputRateReplaced", [](LineSettings& l) { l.outputRate = 9600; }, false, false},
                      ReadbackCase{"InputRateReplaced", [](LineSettings& l) { l.inputRate = 9600; }, false, false},
                      ReadbackCase{"EightDataBits", [](LineSettings& l) { l.dataBits = 8; }, false, true},
                      ReadbackCase{"ParityDropped", [](LineSettings& l) { l.parity = false; }, false, true},
                      ReadbackCase{"EvenForOdd", [](LineSettings& l) { l.parityOdd = false; }, false, false},
                      ReadbackCase{"MarkForOdd", [](LineSettings& l) { l.stickParity = true; }, false, false},
                      ReadbackCase{"OneStopBit", [](LineSettings& l) { l.longStop = false; }, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DriverFramingTest, PseudoTerminalForcesItsFraming) {
  tavlo::pty::PtyPair pty;
  EXPECT_EQ(platform::driverFramingOf(pty.slave()), DriverFraming::EightBitsNoParity);
  EXPECT_EQ(platform::driverFramingOf(pty.master()), DriverFraming::EightBitsNoParity);
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(null, 0);
  EXPECT_EQ(platform::driverFramingOf(null), DriverFraming::Reported);
  close(null);
}

struct ApplyCase {
  const char* name;
  LineSettings line;
  bool taken;
};

LineSettings eightNoneTwo() {
  LineSettings line;
  line.inputRate = line.outputRate = 19200;
  line.longStop = true;
  return line;
}

class ApplyLineTest : public ::testing::TestWithParam<ApplyCase> {};

// Taken at its word, a pty does not take 7 data bits with parity: it reports
// CS8 without PARENB. Its 8 data bits without parity it does take.
TEST_P(ApplyLineTest, PutsPreviousLineBackWhenDriverReplacedPart) {
  const auto& c = GetParam();
  tavlo::pty::PtyPair pty;
  LineSettings previous;
  previous.inputRate = previous.outputRate = 4800;
  ASSERT_TRUE(platform::applyLine(pty.slave(), previous, DriverFraming::Reported));

  EXPECT_EQ(platform::applyLine(pty.slave(), c.line, DriverFraming::Reported), c.taken);
  const LineSettings expected = c.taken ? c.line : previous;
  const auto s = serial_test::readLineSettings(pty.master());  // the slave's settings
  ASSERT_TRUE(s);
  EXPECT_EQ(s->outputSpeed, expected.outputRate);
  EXPECT_EQ(s->inputSpeed, expected.inputRate);
  EXPECT_EQ(s->twoStopBits, expected.longStop);
  EXPECT_EQ(s->parityOdd, expected.parityOdd);
  EXPECT_TRUE(s->rawInput);  // raw mode stays either way
  EXPECT_EQ(s->vmin, 1);
}

INSTANTIATE_TEST_SUITE_P(Lines, ApplyLineTest,
                         ::testing::Values(ApplyCase{"SevenOddTwoReplaced", sevenOddTwo(), false},
                                           ApplyCase{"EightNoneTwoTaken", eightNoneTwo(), true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
