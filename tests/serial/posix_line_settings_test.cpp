// Line settings written through the reader on a pseudo-terminal and read
// back from the kernel. A pty forces 8 data bits and clears PARENB; the
// speed, CSTOPB, PARODD and CMSPAR are kept, so those are what can be checked.
#include <gtest/gtest.h>

#include <memory>

#include "comm_thread.h"
#include "pty_pair.h"
#include "support/line_settings_readback.h"

namespace {

struct LineCase {
  const char* name;
  std::uint32_t baud;
  std::uint8_t dataBits;
  TParity parity;
  TStopBit stopBits;
  bool twoStopBits;
  bool parityOdd;
  bool markSpace;
};

class LineSettingsTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineSettingsTest, SetCommParsReachesKernel) {
  const auto& c = GetParam();
  tavlo::pty::PtyPair pty;
  // Created and never started: SetCommPars needs no thread.
  auto reader = std::make_unique<TCommThread>(pty.slavePath());
  ASSERT_TRUE(reader->HandleValid());
  reader->SetCommPars(c.baud, c.dataBits, c.parity, c.stopBits);

  const auto s = serial_test::readLineSettings(pty.master());  // the slave's settings
  ASSERT_TRUE(s);
  EXPECT_EQ(s->outputSpeed, c.baud);
  EXPECT_EQ(s->inputSpeed, c.baud);
  EXPECT_EQ(s->twoStopBits, c.twoStopBits);
  EXPECT_EQ(s->parityOdd, c.parityOdd);
  EXPECT_EQ(s->markSpace, c.markSpace);
  EXPECT_FALSE(s->hardwareFlow);
  EXPECT_TRUE(s->rawInput);

  // And the layer reads back what it wrote, rates outside the table included.
  platform::Dcb dcb;
  ASSERT_TRUE(reader->ComHandle()->getState(dcb));
  EXPECT_EQ(dcb.BaudRate, c.baud);
}

INSTANTIATE_TEST_SUITE_P(Settings, LineSettingsTest,
                         ::testing::Values(LineCase{"Default9600N1", 9600, 8, ptNONE, sbONE, false, false, false},
                                           LineCase{"Odd115200", 115200, 8, ptODD, sbONE, false, true, false},
                                           LineCase{"Even19200TwoStop", 19200, 7, ptEVEN, snTWO, true, false, false},
                                           LineCase{"Mark12345", 12345, 8, ptMARK, sbONE, false, true, true},
                                           LineCase{"Space250000TwoStop", 250000, 6, ptSPACE, snTWO, true, false, true},
                                           LineCase{"OneAndHalfStopFiveBits", 300, 5, ptNONE, sbONE5, true, false,
                                                    false},
                                           LineCase{"Fast4000000", 4000000, 8, ptNONE, sbONE, false, false, false},
                                           LineCase{"Odd31250", 31250, 8, ptODD, snTWO, true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The reader's own creation settings, before the owner writes its own.
TEST(LineSettingsCreationTest, ReaderCreationWrites9600) {
  tavlo::pty::PtyPair pty;
  auto reader = std::make_unique<TCommThread>(pty.slavePath());
  ASSERT_TRUE(reader->HandleValid());
  const auto s = serial_test::readLineSettings(pty.slave());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->outputSpeed, 9600u);
  EXPECT_FALSE(s->twoStopBits);
}

}  // namespace
