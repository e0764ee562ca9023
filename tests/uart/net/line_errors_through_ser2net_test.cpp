// Line errors the USB test device marks on a byte (parity, framing, overrun)
// and a break it sends, between two plain bytes, with the port reached
// through ser2net: what arrives, and whether OnError fires (ser2net 4.3.11
// reports no line state, so that case is left out of the ctests; see
// CMakeLists.txt).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>

#include "usb_through_ser2net.h"

namespace net_guest {
namespace {

using namespace std::chrono_literals;

struct MarkedByte {
  const char* name;
  const char* request;  // the device's request between "DATA 41" and "DATA 43"
  const char* arrives;  // in hex, "A" .. "C" included
};

void PrintTo(const MarkedByte& m, std::ostream* os) { *os << m.request; }

// ser2net sets the port raw, without INPCK or PARMRK: the line discipline
// then hands a USB serial driver's bytes on without their flags. A marked
// byte arrives as it is, a break as its zero byte, and ftdi_sio's
// placeholder for an overrun (a zero byte flagged so) as data too; cdc_acm
// only counts an overrun.
// clang-format off
const MarkedByte kFtdiMarked[] = {
    {"parity",  "DATA 42 parity",  "414243"},
    {"framing", "DATA 42 framing", "414243"},
    {"overrun", "DATA 42 overrun", "41004243"},
    {"break",   "BREAK",           "410043"},
};
const MarkedByte kAcmMarked[] = {
    {"parity",  "DATA 42 parity",  "414243"},
    {"framing", "DATA 42 framing", "414243"},
    {"overrun", "DATA 42 overrun", "414243"},
    {"break",   "BREAK",           "410043"},
};
// clang-format on

class LineErrorsThroughSer2net : public UsbThroughSer2net, public ::testing::WithParamInterface<MarkedByte> {
 protected:
  // Sends the three requests and waits for what they bring; prints it.
  void sendMarked() {
    const MarkedByte& m = GetParam();
    const std::string arrives = usb_test::fromHex(m.arrives);
    openQuietly();
    usb_test::ask("DATA 41");
    usb_test::ask(m.request);
    usb_test::ask("DATA 43");
    pumpUntil([&] { return received.size() >= arrives.size(); }, 5s);
    // A notification would come at ser2net's next read of the port.
    pumpFor(1500ms);
    std::printf("[ error    ] %s %s between 41 and 43: arrived %s; OnError %d; line events %s\n",
                usb_test::environment().driver.c_str(), m.request, usb_test::hex(received).c_str(), errors,
                usb_test::describe(events).c_str());
    std::fflush(stdout);
  }
};

TEST_P(LineErrorsThroughSer2net, TheBytesArriveInOrder) {
  sendMarked();
  EXPECT_EQ(usb_test::hex(received), usb_test::hex(usb_test::fromHex(GetParam().arrives)));
  EXPECT_TRUE(events.empty()) << usb_test::describe(events);
}

TEST_P(LineErrorsThroughSer2net, OnErrorFiresOnce) {
  sendMarked();
  EXPECT_EQ(errors, 1);
}

INSTANTIATE_TEST_SUITE_P(Device, LineErrorsThroughSer2net,
                         ::testing::ValuesIn(usb_test::rowsOfThisDevice(kFtdiMarked, kAcmMarked)),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace net_guest
