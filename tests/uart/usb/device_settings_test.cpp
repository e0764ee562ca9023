// Line settings set through TComPort, as the device receives them: data
// bits, parity and stop bits from FTDI's SET_DATA or ACM's SET_LINE_CODING;
// the speed from FTDI's SET_BAUDRATE divisor, or ACM's exact rate. The
// FT232BM divides 3 MHz in eighths, so a rate such as 115200 comes out as the
// nearest it can make (115385): within half a percent is the rate asked for.
// Each case prints the row as the device saw it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "usb_port_fixture.h"

namespace usb_test {
namespace {

struct SettingsCase {
  const char* name;
  LineSetup line;
  // Why the device cannot receive this case through ftdi_sio, through
  // cdc_acm; null when it can.
  const char* ftdiCannot = nullptr;
  const char* acmCannot = nullptr;
};

constexpr const char* kNoOneAndAHalf = "termios has no 1.5 stop bits: the driver sends CSTOPB as 2";

// clang-format off
const SettingsCase kCases[] = {
    {"b110",    {110},    "the FT232BM's 14-bit divisor reaches down to 183 baud only"},
    {"b300",    {300}},
    {"b1200",   {1200}},
    {"b9600",   {9600}},
    {"b19200",  {19200}},
    {"b38400",  {38400}},
    {"b57600",  {57600}},
    {"b115200", {115200}},
    {"b230400", {230400}},
    {"b31250",  {31250}},
    {"b250000", {250000}},
    {"b12345",  {12345}},
    {"data5",   {9600, 5},                    "ftdi_sio sends 5 data bits as 0 data bits"},
    {"data6",   {9600, 6},                    "ftdi_sio holds 6 data bits as 8"},
    {"data7",   {9600, 7}},
    {"data8",   {9600, 8}},
    {"odd",     {9600, 8, ptODD}},
    {"even",    {9600, 8, ptEVEN}},
    {"mark",    {9600, 8, ptMARK}},
    {"space",   {9600, 8, ptSPACE}},
    {"stop2",   {9600, 8, ptNONE, snTWO}},
    {"stop1_5", {9600, 5, ptNONE, sbONE5},    kNoOneAndAHalf, kNoOneAndAHalf},
};
// clang-format on

class DeviceSettings : public UsbPortTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(DeviceSettings, TheDeviceReceivesWhatWasSet) {
  const SettingsCase& c = GetParam();
  open(c.line);
  const auto state = ask("STATE");
  std::string seen;
  for (const std::string& w : state) seen += " " + w;
  std::printf("[ settings ] %s %-8s set %6u %u parity %u stop %u | device:%s\n", environment().driver.c_str(), c.name,
              c.line.baud, c.line.dataBits, c.line.parity, c.line.stopBits, seen.c_str());
  std::fflush(stdout);
  const char* cannot = isFtdi() ? c.ftdiCannot : c.acmCannot;
  if (cannot) GTEST_SKIP() << environment().driver << ": " << cannot;
  EXPECT_EQ(valueOf(state, "bits"), std::to_string(c.line.dataBits));
  EXPECT_EQ(valueOf(state, "parity"), std::to_string(c.line.parity));
  EXPECT_EQ(valueOf(state, "stop"), std::to_string(c.line.stopBits));
  ASSERT_FALSE(valueOf(state, "speed").empty());
  if (isFtdi()) {
    const double off = std::abs(std::stod(valueOf(state, "speed")) - c.line.baud) / c.line.baud;
    EXPECT_LT(off, 0.005) << "the device runs at " << valueOf(state, "speed");
  } else {
    EXPECT_EQ(valueOf(state, "speed"), std::to_string(c.line.baud));
  }
}

INSTANTIATE_TEST_SUITE_P(Device, DeviceSettings, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace usb_test
