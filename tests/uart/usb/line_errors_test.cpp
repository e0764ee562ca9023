// Line errors marked by the device on given bytes: OnError fires, the driver
// counts the error as the device reports it, and the bytes, the marked ones
// included, arrive in order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>

#include "usb_port_fixture.h"

namespace usb_test {
namespace {

using namespace std::chrono_literals;

struct MarkedByte {
  const char* flag;  // as the device's DATA request names it
  CounterField counter;
};

const MarkedByte kErrors[] = {
    {"parity", &InterruptCounts::parity},
    {"framing", &InterruptCounts::frame},
};

class LineErrors : public UsbPortTest, public ::testing::WithParamInterface<MarkedByte> {};

TEST_P(LineErrors, OnErrorFiresOnceAndTheMarkedByteArrivesInOrder) {
  const MarkedByte& m = GetParam();
  open();
  const int fd = portDescriptor();
  const auto before = interruptCounts(fd);
  ASSERT_TRUE(before.has_value());
  ask("DATA 41");
  ask(std::string("DATA 42 ") + m.flag);
  ask("DATA 43");
  ASSERT_TRUE(pumpUntil([&] { return received.size() >= 3; }, 5s)) << hex(received);
  pumpFor(300ms);
  const auto after = interruptCounts(fd);
  ASSERT_TRUE(after.has_value());
  std::printf("[ error    ] %s %s on 42 between 41 and 43: arrived %s; OnError %d; driver's %s count +%d\n",
              environment().driver.c_str(), m.flag, hex(received).c_str(), errors, m.flag,
              (*after).*m.counter - (*before).*m.counter);
  std::fflush(stdout);
  EXPECT_EQ(received, "ABC");
  EXPECT_EQ(errors, 1);
  EXPECT_EQ((*after).*m.counter - (*before).*m.counter, 1);
  EXPECT_TRUE(events.empty());
}

INSTANTIATE_TEST_SUITE_P(Device, LineErrors, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.flag); });

using MarkedStream = UsbPortTest;

// An overrun flagged in the middle of a stream: OnError fires once, the
// driver counts it, and the stream arrives byte for byte as sent. ftdi_sio
// hands the line discipline a placeholder byte flagged as an overrun, which
// must not reach the application; cdc_acm only counts an overrun.
TEST_F(MarkedStream, OverrunMidStreamFiresOnErrorAndAddsNoByte) {
  open();
  const int fd = portDescriptor();
  const auto before = interruptCounts(fd);
  ASSERT_TRUE(before.has_value());
  ask("DATA 313233");
  ask("DATA 34 overrun");
  ask("DATA 353637");
  ASSERT_TRUE(pumpUntil([&] { return received.find('7') != std::string::npos; }, 5s)) << hex(received);
  pumpFor(300ms);
  const auto after = interruptCounts(fd);
  ASSERT_TRUE(after.has_value());
  std::printf("[ error    ] %s overrun on 34 in 31..37: arrived %s; OnError %d; driver's overrun count +%d\n",
              environment().driver.c_str(), hex(received).c_str(), errors, after->overrun - before->overrun);
  std::fflush(stdout);
  EXPECT_EQ(received, "1234567") << hex(received);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(after->overrun - before->overrun, 1);
}

// Marked bytes inside a stream: everything arrives in order, each error is
// reported (errors that come between two reports of the reader may join).
TEST_F(MarkedStream, MarkedBytesInAStreamArriveInOrder) {
  open();
  ask("DATA 313233");
  ask("DATA 34 parity");
  ask("DATA 3536");
  ask("DATA 37 framing");
  ask("DATA 3839");
  ASSERT_TRUE(pumpUntil([&] { return received.size() >= 9; }, 5s)) << hex(received);
  pumpFor(300ms);
  std::printf("[ error    ] %s parity on 34, framing on 37 in 31..39: arrived %s; OnError %d\n",
              environment().driver.c_str(), hex(received).c_str(), errors);
  std::fflush(stdout);
  EXPECT_EQ(received, "123456789");
  EXPECT_GE(errors, 1);
  EXPECT_LE(errors, 2);
}

// Bytes with errors among others, all in one request, so that they come in
// back to back: what arrives, what the driver counts, and how many OnError
// fire. An FT232 sends them in one packet whose error bits are those of all
// its bytes: ftdi_sio flags every byte with them and counts one error for the
// packet, parity before framing (a packet with both counts parity only).
// A CDC ACM device notifies each error before the bytes it goes with, and
// cdc_acm counts each notification; errors between two reports of the reader
// may join into one OnError.
struct ErrorsInAStream {
  const char* name;
  const char* request;
  const char* arrives;
  int parity, frame, overrun;  // the driver's counts, added
  int fewestOnError, mostOnError;
};

// clang-format off
const ErrorsInAStream kFtdiStreams[] = {
    {"parity_on_the_middle_byte",   "DATA 41 42 parity 43",               "ABC",     1, 0, 0, 1, 1},
    {"parity_on_two_bytes",         "DATA 41 parity 42 43 parity",        "ABC",     1, 0, 0, 1, 1},
    {"parity_and_framing",          "DATA 31 32 parity 33 framing 34",    "1234",    1, 0, 0, 1, 1},
    {"overrun_mid_stream",          "DATA 313233 34 overrun 353637",      "1234567", 0, 0, 1, 1, 1},
};
const ErrorsInAStream kAcmStreams[] = {
    {"parity_on_the_middle_byte",   "DATA 41 42 parity 43",               "ABC",     1, 0, 0, 1, 1},
    {"parity_on_two_bytes",         "DATA 41 parity 42 43 parity",        "ABC",     2, 0, 0, 1, 2},
    {"parity_and_framing",          "DATA 31 32 parity 33 framing 34",    "1234",    1, 1, 0, 1, 2},
    {"overrun_mid_stream",          "DATA 313233 34 overrun 353637",      "1234567", 0, 0, 1, 1, 1},
};
// clang-format on

void PrintTo(const ErrorsInAStream& e, std::ostream* os) { *os << e.request; }

class ErrorsInOneRequest : public UsbPortTest, public ::testing::WithParamInterface<ErrorsInAStream> {};

TEST_P(ErrorsInOneRequest, ArriveInOrderCountedAsTheDeviceReportsThem) {
  const ErrorsInAStream& e = GetParam();
  const std::string arrives = e.arrives;
  open();
  const int fd = portDescriptor();
  const auto before = interruptCounts(fd);
  ASSERT_TRUE(before.has_value());
  ask(e.request);
  ASSERT_TRUE(pumpUntil([&] { return received.size() >= arrives.size(); }, 5s)) << hex(received);
  pumpFor(300ms);
  const auto after = interruptCounts(fd);
  ASSERT_TRUE(after.has_value());
  std::printf("[ errors   ] %s %s: arrived %s; driver's counts parity +%d frame +%d overrun +%d; OnError %d\n",
              environment().driver.c_str(), e.request, hex(received).c_str(), after->parity - before->parity,
              after->frame - before->frame, after->overrun - before->overrun, errors);
  std::fflush(stdout);
  EXPECT_EQ(received, arrives) << hex(received);
  EXPECT_EQ(after->parity - before->parity, e.parity);
  EXPECT_EQ(after->frame - before->frame, e.frame);
  EXPECT_EQ(after->overrun - before->overrun, e.overrun);
  EXPECT_GE(errors, e.fewestOnError);
  EXPECT_LE(errors, e.mostOnError);
  EXPECT_TRUE(events.empty()) << describe(events);
}

INSTANTIATE_TEST_SUITE_P(Device, ErrorsInOneRequest, ::testing::ValuesIn(rowsOfThisDevice(kFtdiStreams, kAcmStreams)),
                         [](const auto& info) { return std::string(info.param.name); });

// A break from the device, in the forms each chip can report it, between two
// bytes: what arrives, what the driver counts, and whether OnError fires.
struct DeviceBreak {
  const char* name;
  const char* request;  // the device's request that puts the break on the line
  const char* arrives;  // between "A" and "C", in hex
  int frameCount;       // the driver's framing-error count, added
  int onError;          // OnError calls
};

// An FT232 reports a break as a zero byte ending its packet, with the break
// bit (ftdi_sio counts a break only there). The test device adds the framing
// bit, as a 16550-style receiver flags a character whose stop bit is a space;
// whether the chip does is not documented, so the break bit alone is a row
// too. With the framing bit the driver counts one framing error for the
// packet and flags every other byte in it as one.
const DeviceBreak kFtdiBreaks[] = {
    {"with_its_framing_bit", "BREAK", "00", 1, 1},
    {"with_a_byte_before_it_in_its_packet", "DATA 42 00 break framing", "4200", 1, 1},
    {"with_the_break_bit_alone", "DATA 00 break", "00", 0, 0},
};

// CDC ACM reports a break as the break bit of a SERIAL_STATE notification,
// and cdc_acm puts the zero byte in itself.
const DeviceBreak kAcmBreaks[] = {
    {"in_its_notification", "BREAK", "00", 0, 0},
};

void PrintTo(const DeviceBreak& b, std::ostream* os) { *os << b.request; }

class Breaks : public UsbPortTest, public ::testing::WithParamInterface<DeviceBreak> {};

TEST_P(Breaks, ZeroByteArrivesInPlaceAndOnErrorFiresOnlyForAFramingErrorCounted) {
  const DeviceBreak& b = GetParam();
  const std::string arrives = "A" + fromHex(b.arrives) + "C";
  open();
  const int fd = portDescriptor();
  const auto before = interruptCounts(fd);
  ASSERT_TRUE(before.has_value());
  ask("DATA 41");
  ask(b.request);
  ask("DATA 43");
  ASSERT_TRUE(pumpUntil([&] { return received.size() >= arrives.size(); }, 5s)) << hex(received);
  pumpFor(300ms);
  const auto after = interruptCounts(fd);
  ASSERT_TRUE(after.has_value());
  std::printf("[ break    ] %s %s between 41 and 43: arrived %s; OnError %d; driver's counts brk +%d frame +%d\n",
              environment().driver.c_str(), b.request, hex(received).c_str(), errors, after->brk - before->brk,
              after->frame - before->frame);
  std::fflush(stdout);
  EXPECT_EQ(received, arrives) << hex(received);
  EXPECT_EQ(after->brk - before->brk, 1);
  EXPECT_EQ(after->frame - before->frame, b.frameCount);
  EXPECT_EQ(errors, b.onError);
  EXPECT_TRUE(events.empty());
}

INSTANTIATE_TEST_SUITE_P(Device, Breaks, ::testing::ValuesIn(rowsOfThisDevice(kFtdiBreaks, kAcmBreaks)),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace usb_test
