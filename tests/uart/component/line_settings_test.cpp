// Line settings set through TComPort as a user would, checked as the guest's
// driver holds them (termios2 on the component's descriptor) and, where QEMU
// passes them on, at the host end of the wire. Each case prints one line: the
// table as driver and host end saw it.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "guest_port.h"
#include "support/line_settings_readback.h"
#include "uart_fixture.h"

namespace uart_test {
namespace {

struct SettingsCase {
  const char* name;
  LineSetup line;
  bool standardRate = true;
  // Why ftdi_sio cannot hold this case; null when it can.
  const char* ftdiCannot = nullptr;
  // Why the host end cannot see the case through QEMU's FTDI adapter; null when it can.
  const char* ftdiHostCannot = nullptr;
};

constexpr const char* kBelowFtdiDivisor = "the FT232BM's divisor reaches down to 183 baud only";
constexpr const char* kNoMarkSpace = "QEMU's adapter refuses mark and space parity; the host end keeps the last line";

// clang-format off
const SettingsCase kCases[] = {
    {"b110",      {110},                         true,  nullptr, kBelowFtdiDivisor},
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
    {"b31250",    {31250},                       false},
    {"data5",     {9600, 5}},
    {"data6",     {9600, 6},                     true,  "no 6 data bits: the driver holds 8"},
    {"data7",     {9600, 7}},
    {"data8",     {9600, 8}},
    {"odd",       {9600, 8, ptODD}},
    {"even",      {9600, 8, ptEVEN}},
    {"mark",      {9600, 8, ptMARK},             true,  nullptr, kNoMarkSpace},
    {"space",     {9600, 8, ptSPACE},            true,  nullptr, kNoMarkSpace},
    {"none",      {9600, 8, ptNONE}},
    {"stop1",     {9600, 8, ptNONE, sbONE}},
    {"stop1_5",   {9600, 5, ptNONE, sbONE5}},
    {"stop2",     {9600, 8, ptNONE, snTWO}},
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

class LineSettingsTable : public UartPortTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(LineSettingsTable, DriverHoldsWhatWasSetAndHostEndSeesWhatQemuPassesOn) {
  const SettingsCase& c = GetParam();
  const LineSetup& line = c.line;
  open(line);
  ASSERT_TRUE(port.IsOpen());
  const auto held = serial_test::readLineSettings(portDescriptor());
  ASSERT_TRUE(held.has_value());

  HostTermios host;
  std::string hostText = "host: not readable on a telnet wire";
  if (!onTelnetWire()) {
    const std::string answer = ask("TERMIOS");
    ASSERT_TRUE(parseHostTermios(answer, host)) << answer;
    char text[160];
    std::snprintf(text, sizeof text, "host: speed %6ld csize %ld parenb %ld parodd %ld cmspar %ld cstopb %ld",
                  host.speed, host.csize, host.parenb, host.parodd, host.cmspar, host.cstopb);
    hostText = text;
  }
  std::printf(
      "[ table    ] %-5s %-8s set %6u %u %-5s %-3s | driver: speed %6u/%6u csize %d parenb %d parodd %d "
      "cmspar %d cstopb %d | %s\n",
      environment().driver.c_str(), c.name, line.baud, line.dataBits, parityName(line.parity), stopName(line.stopBits),
      held->outputSpeed, held->inputSpeed, held->dataBits, held->parityEnabled, held->parityOdd, held->markSpace,
      held->twoStopBits, hostText.c_str());
  std::fflush(stdout);

  if (isFtdi() && c.ftdiCannot) {
    GTEST_SKIP() << "ftdi_sio: " << c.ftdiCannot;
  }

  const bool odd = line.parity == ptODD || line.parity == ptMARK;
  const bool markSpace = line.parity == ptMARK || line.parity == ptSPACE;
  EXPECT_EQ(held->outputSpeed, line.baud);
  EXPECT_EQ(held->inputSpeed, line.baud);
  EXPECT_EQ(held->dataBits, line.dataBits);
  EXPECT_EQ(held->parityEnabled, line.parity != ptNONE);
  EXPECT_EQ(held->parityOdd, odd);
  EXPECT_EQ(held->markSpace, markSpace);
  EXPECT_EQ(held->twoStopBits, line.stopBits != sbONE);
  // Raw and without flow control, whatever the line.
  EXPECT_TRUE(held->rawInput);
  EXPECT_FALSE(held->hardwareFlow);

  if (onTelnetWire()) return;
  if (isFtdi() && c.ftdiHostCannot) {
    GTEST_SKIP() << "host end: " << c.ftdiHostCannot;
  }
  // QEMU hands the host end the speed (rounded to a termios rate), the parity
  // as none, odd or even (mark and space as their odd and even halves) and
  // one or two stop bits; the pty there forces 8 bits and no parity enable.
  if (c.standardRate) {
    EXPECT_EQ(host.speed, static_cast<long>(line.baud));
  }
  EXPECT_EQ(host.parodd, odd ? 1 : 0);
  EXPECT_EQ(host.cstopb, line.stopBits != sbONE ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineSettingsTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace uart_test
