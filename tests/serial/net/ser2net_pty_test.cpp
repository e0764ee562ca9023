// The component through Debian's ser2net, which serves a pseudo-terminal
// the test plays the device on: the line settings as ser2net applies them,
// every byte value both ways, and the connection's end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "com_port.h"
#include "net_port_fixture.h"
#include "pty_pair.h"
#include "support/line_settings_readback.h"
#include "support/ser2net_process.h"
#include "test_pump.h"

namespace net_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using serial_test::pumpUntil;

class Ser2netPtyTest : public NetPortTest {
 protected:
  void SetUp() override {
    if (!Ser2netProcess::installed()) GTEST_SKIP() << "ser2net is not installed (scripts/setup.sh installs it)";
    NetPortTest::SetUp();
    pty = std::make_unique<tavlo::pty::PtyPair>();
    server = std::make_unique<Ser2netProcess>(pty->slavePath());
    port->SetPort(server->portName());
  }
  void TearDown() override {
    NetPortTest::TearDown();
    if (HasFailure() && server) std::printf("ser2net said:\n%s\n", server->log().c_str());
    server.reset();
  }

  std::unique_ptr<tavlo::pty::PtyPair> pty;
  std::unique_ptr<Ser2netProcess> server;
};

struct LineCase {
  const char* name;
  std::uint32_t baud;
  TParity parity;
  TStopBit stopBits;
  // What a pseudo-terminal keeps of them: it clears PARENB and forces CS8,
  // so even parity and 7 bits cannot show there; odd, mark, space and two
  // stop bits can.
  bool odd, markSpace, twoStopBits;
};

class Ser2netLineTest : public Ser2netPtyTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(Ser2netLineTest, TheServedPtyTakesTheSettingsOfOpen) {
  const LineCase& c = GetParam();
  port->SetBaud(c.baud);
  port->SetParity(c.parity);
  port->SetStopBits(c.stopBits);
  port->Open();
  ASSERT_TRUE(port->IsOpen());
  // ser2net answered every setting before Open returned, so it has applied them.
  const auto line = serial_test::readLineSettings(pty->master());
  ASSERT_TRUE(line);
  EXPECT_EQ(line->outputSpeed, c.baud);
  EXPECT_EQ(line->inputSpeed, c.baud);
  EXPECT_EQ(line->parityOdd, c.odd);
  EXPECT_EQ(line->markSpace, c.markSpace);
  EXPECT_EQ(line->twoStopBits, c.twoStopBits);
}

INSTANTIATE_TEST_SUITE_P(Settings, Ser2netLineTest,
                         ::testing::Values(LineCase{"19200_8E1", 19200, ptEVEN, sbONE, false, false, false},
                                           LineCase{"9600_8O2", 9600, ptODD, snTWO, true, false, true},
                                           LineCase{"4800_8M1", 4800, ptMARK, sbONE, true, true, false},
                                           LineCase{"38400_8S2", 38400, ptSPACE, snTWO, false, true, true},
                                           LineCase{"115200_8N1", 115200, ptNONE, sbONE, false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Ser2netPtyTest, EveryByteValueCrossesBothWaysUnchanged) {
  port->Open();
  ASSERT_TRUE(port->IsOpen());
  const std::string bytes = everyByteValue();
  port->Send(bytes);
  EXPECT_EQ(pty->readExactly(bytes.size()), bytes);
  ASSERT_TRUE(pty->writeAll(bytes));
  ASSERT_TRUE(receive(bytes.size())) << got.size() << " of " << bytes.size();
  EXPECT_EQ(got, bytes);
}

TEST_F(Ser2netPtyTest, TheServerKilledGivesOnePortClose) {
  port->Open();
  ASSERT_TRUE(port->IsOpen());
  const auto killed = Clock::now();
  server->kill();
  ASSERT_TRUE(pumpUntil([&] { return closes > 0; }, 3s)) << "no OnPortClose within 3 s";
  const auto took = Clock::now() - killed;
  std::printf("[ net      ] OnPortClose %.1f ms after ser2net was killed\n",
              std::chrono::duration<double, std::milli>(took).count());
  EXPECT_FALSE(port->IsOpen());
  pumpUntil([] { return false; }, 300ms);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(got, "");
}

TEST_F(Ser2netPtyTest, AnotherClientTakingThePortGivesOnePortClose) {
  port->Open();
  ASSERT_TRUE(port->IsOpen());
  TComPort other;
  other.SetPort(server->portName());
  other.Open();  // ser2net closes the older connection (kickolduser)
  ASSERT_TRUE(pumpUntil([&] { return closes > 0; }, 3s)) << "no OnPortClose within 3 s";
  EXPECT_FALSE(port->IsOpen());
  EXPECT_TRUE(other.IsOpen());
  pumpUntil([] { return false; }, 300ms);
  EXPECT_EQ(closes, 1);
}

TEST_F(Ser2netPtyTest, CloseWithAMebibyteQueuedReturnsWithinHalfASecond) {
  port->Open();
  ASSERT_TRUE(port->IsOpen());
  // Nobody reads the pty: ser2net and the connection fill, the rest stays queued.
  port->Send(std::string(std::size_t{1} << 20, 'q'));
  const auto start = Clock::now();
  port->Close();
  const auto took = Clock::now() - start;
  std::printf("[ net      ] Close with 1 MiB queued took %.1f ms\n",
              std::chrono::duration<double, std::milli>(took).count());
  EXPECT_LE(took, 500ms);
  EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace net_test
