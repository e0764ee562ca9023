// Line settings set through TComPort, as the device receives them: data
// bits, parity and stop bits from FTDI's SET_DATA or ACM's SET_LINE_CODING;
// the speed from FTDI's SET_BAUDRATE divisor, or ACM's exact rate. The
// FT232BM divides 3 MHz in eighths, so a rate such as 115200 comes out as the
// nearest it can make (115385): within half a percent is the rate asked for.
// A line the driver replaces in termios, or the component refuses, leaves
// the port at the reader's own settings, 9600 8E1, whole: that is what the
// device must hold then. A line the driver sends the device differently
// while termios keeps it as asked (nothing tells the component) is held as
// the driver sends it. Each case prints the row as the device saw it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "usb_port_fixture.h"

namespace usb_test {
namespace {

// What the device must hold after a row's Open.
enum class Held {
  AsSet,
  // Not a line the driver runs as asked: the component puts back the
  // reader's own settings, none of the row's.
  CreationSettings,
  // The driver sends the device something else and its termios says
  // nothing of it: the device holds what the driver sent (the row's
  // ftdiGets or acmGets).
  Sent,
};

struct SettingsCase {
  const char* name;
  LineSetup line;
  Held onFtdi = Held::AsSet;
  Held onAcm = Held::AsSet;
  // What the device holds on a driver marked Sent, and why.
  LineSetup ftdiGets{};
  LineSetup acmGets{};
  const char* why = nullptr;
};

constexpr Held kAsSet = Held::AsSet;
constexpr Held kCreation = Held::CreationSettings;
constexpr Held kSent = Held::Sent;
constexpr LineSetup kCreationLine{9600, 8, ptEVEN, sbONE};

// clang-format off
const SettingsCase kCases[] = {
    {"b110",    {110},                       kSent,     kAsSet,  {276}, {},
     "the FT232BM's divisor reaches down to 183 baud only: ftdi_sio sends that of 276"},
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
    {"data5",   {9600, 5},                   kSent,     kAsSet,  {9600, 0}, {}, "ftdi_sio sends 5 data bits as 0"},
    // ftdi_sio puts 8 data bits in termios in place of 6.
    {"data6",   {9600, 6},                   kCreation},
    {"data7",   {9600, 7}},
    {"data8",   {9600, 8}},
    {"odd",     {9600, 8, ptODD}},
    {"even",    {9600, 8, ptEVEN}},
    {"mark",    {9600, 8, ptMARK}},
    {"space",   {9600, 8, ptSPACE}},
    {"stop2",   {9600, 8, ptNONE, snTWO}},
    // With 5 data bits CSTOPB is 1.5 stop bits on a UART; both drivers send it
    // to the device as 2 (and ftdi_sio the 5 data bits as 0).
    {"stop1_5", {9600, 5, ptNONE, sbONE5},   kSent,     kSent,   {9600, 0, ptNONE, snTWO}, {9600, 5, ptNONE, snTWO},
     "the driver sends 1.5 stop bits as 2"},
    // No UART line: termios has no 1.5 stop bits with 8 data bits, nor 2 with 5.
    {"stop1_5_data8", {9600, 8, ptNONE, sbONE5}, kCreation, kCreation},
    {"stop2_data5",   {9600, 5, ptNONE, snTWO},  kCreation, kCreation},
};
// clang-format on

class DeviceSettings : public UsbPortTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(DeviceSettings, TheDeviceHoldsTheLineSetOrTheReadersOwn) {
  const SettingsCase& c = GetParam();
  open(c.line);
  const auto state = ask("STATE");
  std::string seen;
  for (const std::string& w : state) seen += " " + w;
  std::printf("[ settings ] %s %-8s set %6u %u parity %u stop %u | device:%s\n", environment().driver.c_str(), c.name,
              c.line.baud, c.line.dataBits, c.line.parity, c.line.stopBits, seen.c_str());
  std::fflush(stdout);
  const Held held = isFtdi() ? c.onFtdi : c.onAcm;
  const LineSetup& expected = held == Held::AsSet              ? c.line
                              : held == Held::CreationSettings ? kCreationLine
                              : isFtdi()                       ? c.ftdiGets
                                                               : c.acmGets;
  if (held == Held::Sent) std::printf("[ settings ] %s %s: %s\n", environment().driver.c_str(), c.name, c.why);
  EXPECT_EQ(valueOf(state, "bits"), std::to_string(expected.dataBits));
  EXPECT_EQ(valueOf(state, "parity"), std::to_string(expected.parity));
  EXPECT_EQ(valueOf(state, "stop"), std::to_string(expected.stopBits));
  ASSERT_FALSE(valueOf(state, "speed").empty());
  if (isFtdi()) {
    const double off = std::abs(std::stod(valueOf(state, "speed")) - expected.baud) / expected.baud;
    EXPECT_LT(off, 0.005) << "the device runs at " << valueOf(state, "speed");
  } else {
    EXPECT_EQ(valueOf(state, "speed"), std::to_string(expected.baud));
  }
}

INSTANTIATE_TEST_SUITE_P(Device, DeviceSettings, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace usb_test
