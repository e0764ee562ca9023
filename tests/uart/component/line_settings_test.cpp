// Line settings set through TComPort as a user would, checked as the guest's
// driver holds them (termios2 on the component's descriptor), on the 16550 as
// the rate its divisor gives (computed, uart_rate.h), and, where QEMU passes them on, at the
// host end of the wire, after a different line there first. A line the driver
// cannot run leaves the port at the reader's own settings, never a mix. Each
// case prints one line: the table as driver and host end saw it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>

#include "guest_port.h"
#include "support/line_settings_readback.h"
#include "uart_fixture.h"
#include "uart_rate.h"

namespace uart_test {
namespace {

// How the port must hold a row after Open.
enum class Held {
  AsSet,
  // Not a line the driver can run: the port keeps the reader's own settings,
  // 9600 baud, 8 data bits, even parity, one stop bit, none of the row's.
  CreationSettings,
};

struct SettingsCase {
  const char* name;
  LineSetup line;
  Held on8250 = Held::AsSet;
  Held onFtdi = Held::AsSet;
  // The rate the 16550's divisor makes of the speed when it is not the speed
  // itself (uart_rate.h); 0 when it is.
  std::uint32_t rateOn16550 = 0;
  // What QEMU's FTDI adapter passes on to the host end instead of the row.
  enum class FtdiHost { AsSet, Speed300, KeepsFrame } ftdiHost = FtdiHost::AsSet;
  // The termios rate QEMU gives the host end for a rate outside the termios
  // table (either driver); 0 for the line's own.
  std::uint32_t hostSpeed = 0;
};

// Keeps the case's name, not its bytes, in a failure's message.
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

using FtdiHost = SettingsCase::FtdiHost;
constexpr Held kAsSet = Held::AsSet;
constexpr Held kCreation = Held::CreationSettings;
constexpr LineSetup kCreationLine{9600, 8, ptEVEN, sbONE};

// clang-format off
const SettingsCase kCases[] = {
    // The FT232BM's divisor reaches down to 183 baud only: QEMU's adapter shows 300.
    {"b110",      {110},                         kAsSet,    kAsSet,    0,     FtdiHost::Speed300},
    {"b300",      {300}},
    {"b600",      {600}},
    {"b1200",     {1200}},
    {"b2400",     {2400}},
    {"b4800",     {4800}},
    {"b9600",     {9600}},
    {"b19200",    {19200}},
    {"b38400",    {38400}},
    {"b57600",    {57600}},
    {"b115200",   {115200}},
    // Between two of the 16550's divisors: termios holds it, the divisor gives
    // 28800 (speed_table_test.cpp has the driver's whole table).
    {"b31250",    {31250},                       kAsSet,    kAsSet,    28800, FtdiHost::AsSet, 38400},
    // Above the 16550's base rate: its driver puts another speed in its place.
    {"b230400",   {230400},                      kCreation, kAsSet},
    {"data5",     {9600, 5}},
    // ftdi_sio has no 6 data bits.
    {"data6",     {9600, 6},                     kAsSet,    kCreation},
    {"data7",     {9600, 7}},
    {"data8",     {9600, 8}},
    {"odd",       {9600, 8, ptODD}},
    {"even",      {9600, 8, ptEVEN}},
    // QEMU's adapter refuses mark and space parity: the host end keeps the
    // frame the reader set as it opened the port.
    {"mark",      {9600, 8, ptMARK},             kAsSet,    kAsSet,    0,     FtdiHost::KeepsFrame},
    {"space",     {9600, 8, ptSPACE},            kAsSet,    kAsSet,    0,     FtdiHost::KeepsFrame},
    {"none",      {9600, 8, ptNONE}},
    {"stop1",     {9600, 8, ptNONE, sbONE}},
    // With 5 data bits CSTOPB is 1.5 stop bits; with more, 2; nothing else exists.
    {"stop1_5",   {9600, 5, ptNONE, sbONE5}},
    {"stop1_5_data6", {9600, 6, ptNONE, sbONE5},  kCreation, kCreation},
    {"stop1_5_data7", {9600, 7, ptNONE, sbONE5},  kCreation, kCreation},
    {"stop1_5_data8", {9600, 8, ptNONE, sbONE5},  kCreation, kCreation},
    {"stop2",     {9600, 8, ptNONE, snTWO}},
    {"stop2_data5", {9600, 5, ptNONE, snTWO},     kCreation, kCreation},
};
// clang-format on

const char* parityName(TParity parity) {
  switch (parity) {
    case ptNONE:
      return "none";
    case ptODD:
      return "odd";
    case ptEVEN:
      return "even";
    case ptMARK:
      return "mark";
    case ptSPACE:
      return "space";
  }
  return "?";
}

const char* stopName(TStopBit stop) {
  switch (stop) {
    case sbONE:
      return "1";
    case sbONE5:
      return "1.5";
    case snTWO:
      return "2";
  }
  return "?";
}

// The host end's "OK speed=.. csize=.. parenb=.. parodd=.. cmspar=.. cstopb=.." as numbers.
struct HostTermios {
  long speed = -1, csize = -1, parenb = -1, parodd = -1, cmspar = -1, cstopb = -1;
};

bool parseHostTermios(const std::string& answer, HostTermios& out) {
  std::istringstream in(answer);
  std::string word;
  in >> word;
  if (word != "OK") return false;
  while (in >> word) {
    const auto eq = word.find('=');
    if (eq == std::string::npos) return false;
    const std::string key = word.substr(0, eq);
    const long value = std::stol(word.substr(eq + 1));
    if (key == "speed") out.speed = value;
    if (key == "csize") out.csize = value;
    if (key == "parenb") out.parenb = value;
    if (key == "parodd") out.parodd = value;
    if (key == "cmspar") out.cmspar = value;
    if (key == "cstopb") out.cstopb = value;
  }
  return out.speed >= 0 && out.csize >= 0 && out.parenb >= 0 && out.parodd >= 0 && out.cmspar >= 0 && out.cstopb >= 0;
}

// What the host end shows of a line: the speed, and the parity and the stop
// bits as QEMU passes them on (mark and space as their odd and even halves).
struct HostLine {
  long speed;
  long parodd;
  long cstopb;
};

HostLine hostLineOf(const LineSetup& line) {
  return {static_cast<long>(line.baud), line.parity == ptODD || line.parity == ptMARK ? 1L : 0L,
          line.stopBits != sbONE ? 1L : 0L};
}

// A line that differs from expected in all the host end shows, so that each
// of the row's checks sees a change, never what a pseudo-terminal shows when
// nobody set anything.
LineSetup contrastTo(const HostLine& expected) {
  return {expected.speed == 4800 ? 2400U : 4800U, 8, expected.parodd != 0 ? ptNONE : ptODD,
          expected.cstopb != 0 ? sbONE : snTWO};
}

class LineSettingsTable : public UartPortTest, public ::testing::WithParamInterface<SettingsCase> {
 protected:
  HostTermios hostTermios() {
    HostTermios host;
    const std::string answer = ask("TERMIOS");
    EXPECT_TRUE(parseHostTermios(answer, host)) << answer;
    return host;
  }
};

TEST_P(LineSettingsTable, DriverHoldsTheLineOrTheReadersOwnAndHostEndSeesTheChange) {
  const SettingsCase& c = GetParam();
  const Held expectation = isFtdi() ? c.onFtdi : c.on8250;
  const LineSetup& expected = expectation == Held::AsSet ? c.line : kCreationLine;
  HostLine hostExpected = hostLineOf(expected);
  // QEMU's adapter refuses the whole frame (parity and stop bits): the host
  // end keeps the one the reader set at the opening, 8E1.
  const bool keepsFrame = isFtdi() && c.ftdiHost == FtdiHost::KeepsFrame;
  if (keepsFrame) {
    hostExpected.parodd = hostLineOf(kCreationLine).parodd;
    hostExpected.cstopb = hostLineOf(kCreationLine).cstopb;
  }

  // The host end first shows a different line (the component's contrast opening).
  const LineSetup contrast = contrastTo(hostExpected);
  open(contrast);
  const HostTermios before = hostTermios();
  port.Close();
  ASSERT_EQ(before.speed, static_cast<long>(contrast.baud));
  ASSERT_EQ(before.parodd, hostLineOf(contrast).parodd);
  ASSERT_EQ(before.cstopb, hostLineOf(contrast).cstopb);

  open(c.line);
  ASSERT_TRUE(port.IsOpen());
  const auto held = serial_test::readLineSettings(portDescriptor());
  ASSERT_TRUE(held.has_value());
  const HostTermios host = hostTermios();

  std::string rateText;
  double computed = 0;
  if (!isFtdi()) {
    const auto base = baudBase(portDescriptor());
    ASSERT_TRUE(base.has_value()) << "TIOCGSERIAL gives no base rate";
    computed = computedRate16550(*base, held->outputSpeed);
    char text[64];
    std::snprintf(text, sizeof text, " computed %9.2f (%+6.2f %%)", computed, errorPercent(computed, c.line.baud));
    rateText = text;
  }
  std::printf(
      "[ table    ] %-5s %-13s set %6u %u %-5s %-3s | driver: speed %6u/%6u%s csize %d parenb %d parodd %d "
      "cmspar %d cstopb %d | host: speed %6ld parodd %ld cstopb %ld (before %ld %ld %ld)\n",
      environment().driver.c_str(), c.name, c.line.baud, c.line.dataBits, parityName(c.line.parity),
      stopName(c.line.stopBits), held->outputSpeed, held->inputSpeed, rateText.c_str(), held->dataBits,
      held->parityEnabled, held->parityOdd, held->markSpace, held->twoStopBits, host.speed, host.parodd, host.cstopb,
      before.speed, before.parodd, before.cstopb);
  std::fflush(stdout);

  const bool odd = expected.parity == ptODD || expected.parity == ptMARK;
  const bool markSpace = expected.parity == ptMARK || expected.parity == ptSPACE;
  EXPECT_EQ(held->outputSpeed, expected.baud);
  EXPECT_EQ(held->inputSpeed, expected.baud);
  EXPECT_EQ(held->dataBits, expected.dataBits);
  EXPECT_EQ(held->parityEnabled, expected.parity != ptNONE);
  EXPECT_EQ(held->parityOdd, odd);
  EXPECT_EQ(held->markSpace, markSpace);
  EXPECT_EQ(held->twoStopBits, expected.stopBits != sbONE);
  // Raw and without flow control, whatever the line.
  EXPECT_TRUE(held->rawInput);
  EXPECT_FALSE(held->hardwareFlow);
  if (!isFtdi()) {
    const double rateExpected = c.rateOn16550 != 0 ? c.rateOn16550 : expected.baud;
    EXPECT_LT(std::fabs(computed - rateExpected) / rateExpected, 0.001) << "the 16550's divisor gives " << computed;
  }

  // QEMU hands the host end the speed as a termios rate, the parity as none,
  // odd or even, and one or two stop bits; the pty there forces 8 bits and no
  // parity enable.
  if (c.hostSpeed != 0) hostExpected.speed = c.hostSpeed;
  if (isFtdi() && c.ftdiHost == FtdiHost::Speed300) hostExpected.speed = 300;
  EXPECT_EQ(host.speed, hostExpected.speed);
  EXPECT_EQ(host.parodd, hostExpected.parodd);
  EXPECT_EQ(host.cstopb, hostExpected.cstopb);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineSettingsTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace uart_test
