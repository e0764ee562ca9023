// What a TComPort's line settings leave on a pseudo-terminal: the whole
// setting, or, for one that no port can take, the reader's creation settings
// (9600 baud, even parity, one stop bit), never a mix. A pty forces 8 data
// bits and clears PARENB; the speeds, CSTOPB, PARODD and CMSPAR it keeps are
// what shows here.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "com_port.h"
#include "pty_pair.h"
#include "support/line_settings_readback.h"
#include "test_pump.h"

namespace {

struct SettingsCase {
  const char* name;
  std::uint32_t baud;
  std::uint8_t dataBits;
  TParity parity;
  TStopBit stopBits;
  // What the slave shows after Open.
  std::uint32_t speed;
  bool longStop;     // CSTOPB
  bool parityOdd;    // PARODD
  bool stickParity;  // CMSPAR
};

// A setting the component refuses: the creation settings stay. Each asks for
// a speed and bits that would show if any of it were applied.
constexpr SettingsCase refused(const char* name, std::uint32_t baud, std::uint8_t dataBits, TParity parity,
                               TStopBit stopBits) {
  return {name, baud, dataBits, parity, stopBits, 9600, false, false, false};
}

class ComPortLineSettingsTest : public ::testing::TestWithParam<SettingsCase> {
 protected:
  void SetUp() override { serial_test::installPumpWake(); }
};

TEST_P(ComPortLineSettingsTest, OpenLeavesWholeSettingOrCreationSettings) {
  const auto& c = GetParam();
  tavlo::pty::PtyPair pty;
  const auto before = serial_test::readLineSettings(pty.slave());
  ASSERT_TRUE(before);
  ASSERT_NE(before->outputSpeed, 9600u);  // so that the creation settings show

  TComPort port;
  port.SetPort(pty.slavePath());
  port.SetBaud(c.baud);
  port.SetDataBits(c.dataBits);
  port.SetParity(c.parity);
  port.SetStopBits(c.stopBits);
  EXPECT_NO_THROW(port.Open());  // nothing is reported
  EXPECT_TRUE(port.IsOpen());

  const auto s = serial_test::readLineSettings(pty.slave());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->outputSpeed, c.speed);
  EXPECT_EQ(s->inputSpeed, c.speed);
  EXPECT_EQ(s->twoStopBits, c.longStop);
  EXPECT_EQ(s->parityOdd, c.parityOdd);
  EXPECT_EQ(s->markSpace, c.stickParity);
  // Raw either way: the reader depends on it.
  EXPECT_TRUE(s->rawInput);
  EXPECT_EQ(s->vmin, 1);
  EXPECT_FALSE(s->hardwareFlow);
  port.Close();
}

INSTANTIATE_TEST_SUITE_P(Settings, ComPortLineSettingsTest,
                         ::testing::Values(
                             // Taken as set.
                             SettingsCase{"FiveBitsOneAndHalf", 300, 5, ptNONE, sbONE5, 300, true, false, false},
                             SettingsCase{"SevenOddTwo", 19200, 7, ptODD, snTWO, 19200, true, true, false},
                             SettingsCase{"MarkOutsideTable", 250000, 8, ptMARK, sbONE, 250000, false, true, true},
                             SettingsCase{"SpaceSixBitsTwo", 31250, 6, ptSPACE, snTWO, 31250, true, false, true},
                             SettingsCase{"EightNoneOne", 115200, 8, ptNONE, sbONE, 115200, false, false, false},
                             // Refused: 1.5 stop bits exist only with 5 data bits, two only with more.
                             refused("OneAndHalfWithSixBits", 19200, 6, ptODD, sbONE5),
                             refused("OneAndHalfWithSevenBits", 19200, 7, ptMARK, sbONE5),
                             refused("OneAndHalfWithEightBits", 250000, 8, ptNONE, sbONE5),
                             refused("TwoWithFiveBits", 19200, 5, ptODD, snTWO),
                             // Refused: values that name no setting.
                             refused("FourDataBits", 19200, 4, ptODD, snTWO),
                             refused("NineDataBits", 19200, 9, ptODD, snTWO),
                             refused("UnknownParity", 19200, 8, static_cast<TParity>(5), snTWO),
                             refused("UnknownStopBits", 19200, 8, ptODD, static_cast<TStopBit>(3)),
                             // Refused speed: the framing asked with it must not stay behind.
                             refused("SpeedZero", 0, 7, ptODD, snTWO)),
                         [](const auto& info) { return std::string(info.param.name); });

// An opening at a rate outside the termios table leaves the input speed's own
// code (BOTHER) in the line; a later standard rate must replace both speeds.
TEST(ComPortLineSpeedTest, StandardRateAfterOutsideRateSetsBothDirections) {
  serial_test::installPumpWake();
  tavlo::pty::PtyPair pty;
  TComPort port;
  port.SetPort(pty.slavePath());
  port.SetBaud(250000);
  port.Open();
  auto s = serial_test::readLineSettings(pty.slave());
  ASSERT_TRUE(s);
  ASSERT_EQ(s->inputSpeed, 250000u);
  port.Close();

  port.SetBaud(9600);
  port.Open();
  s = serial_test::readLineSettings(pty.slave());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->outputSpeed, 9600u);
  EXPECT_EQ(s->inputSpeed, 9600u);
  // The input's code is the output's, or 0 ("as the output").
  EXPECT_TRUE(s->inputSpeedCode == 0 || s->inputSpeedCode == s->outputSpeedCode)
      << "input code " << s->inputSpeedCode << ", output code " << s->outputSpeedCode;
  port.Close();
}

}  // namespace
