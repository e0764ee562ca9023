// Line settings set through TComPort, as the device receives them: FTDI's
// SET_DATA word (data bits, parity, stop bits) and the speed its SET_BAUDRATE
// divisor gives. The FT232BM divides 3 MHz in eighths, so a rate such as
// 115200 comes out as the nearest it can make (115385): within half a percent
// is the rate asked for. Each case prints the row as the device saw it.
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
  // Why the device cannot receive this case through ftdi_sio; null when it can.
  const char* ftdiCannot = nullptr;
};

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
    {"data5",   {9600, 5},                    "ftdi_sio sends 5 data bits as 0 data bits"},
    {"data6",   {9600, 6},                    "ftdi_sio holds 6 data bits as 8"},
    {"data7",   {9600, 7}},
    {"data8",   {9600, 8}},
    {"odd",     {9600, 8, ptODD}},
    {"even",    {9600, 8, ptEVEN}},
    {"mark",    {9600, 8, ptMARK}},
    {"space",   {9600, 8, ptSPACE}},
    {"stop2",   {9600, 8, ptNONE, snTWO}},
    {"stop1_5", {9600, 5, ptNONE, sbONE5},    "termios has no 1.5 stop bits: ftdi_sio sends CSTOPB as 2, and 5 data bits as 0"},
};
// clang-format on

// FTDI's SET_DATA: data bits in bits 0-7, parity 8-10 (none, odd, even, mark,
// space), stop bits 11-13 (1, 1.5, 2).
unsigned ftdiDataWord(const LineSetup& line) {
  return line.dataBits | (static_cast<unsigned>(line.parity) << 8) | (static_cast<unsigned>(line.stopBits) << 11);
}

class DeviceSettings : public UsbPortTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(DeviceSettings, TheDeviceReceivesWhatWasSet) {
  const SettingsCase& c = GetParam();
  ask("CLEAR");
  open(c.line);
  const auto state = ask("STATE");
  const std::string data = valueOf(state, "data");
  const std::string speed = valueOf(state, "speed");
  char expected[8];
  std::snprintf(expected, sizeof expected, "%04x", ftdiDataWord(c.line));
  std::printf("[ settings ] %s %-8s set %6u %u parity %u stop %u | device: SET_DATA %s (expected %s) speed %s\n",
              environment().driver.c_str(), c.name, c.line.baud, c.line.dataBits, c.line.parity, c.line.stopBits,
              data.c_str(), expected, speed.c_str());
  std::fflush(stdout);
  if (c.ftdiCannot) GTEST_SKIP() << "ftdi_sio: " << c.ftdiCannot;
  EXPECT_EQ(data, expected);
  const double off = std::abs(std::stod(speed) - c.line.baud) / c.line.baud;
  EXPECT_LT(off, 0.005) << "the device runs at " << speed;
}

INSTANTIATE_TEST_SUITE_P(Ftdi, DeviceSettings, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace usb_test
