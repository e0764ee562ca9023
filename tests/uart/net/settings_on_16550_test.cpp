// Line settings asked through RFC 2217 and set by ser2net on the 16550: read
// back from the 8250 driver (termios2 on a descriptor of our own, beside
// ser2net's) and at the host end of the wire, where QEMU passes the speed,
// the parity's oddness and the stop bits on. Before each row the UART and
// ser2net's own configuration hold a line that differs from the row in every
// field checked, so that a setting ser2net did not apply shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>

#include "raw_line.h"
#include "support/line_settings_readback.h"
#include "uart_through_ser2net.h"

namespace net_guest {
namespace {

using uart_test::LineSetup;

struct LineRow {
  const char* name;
  LineSetup line;
};

void PrintTo(const LineRow& r, std::ostream* os) { *os << r.name; }

// clang-format off
const LineRow kRows[] = {
    {"b19200_8E1", {19200, 8, ptEVEN, sbONE}},
    {"b19200_7O2", {19200, 7, ptODD,  snTWO}},
    {"b9600_8N1",  {9600,  8, ptNONE, sbONE}},
};
// clang-format on

// A line unlike the row in speed, data bits, parity enable or oddness, and
// stop bits: as ser2net's configuration writes it ("4800o72"), and as termios.
struct Contrast {
  std::string text;
  speed_t speed;
  tcflag_t frame;
};

Contrast contrastTo(const LineSetup& l) {
  const bool slow = l.baud != 4800;
  const int bits = l.dataBits == 7 ? 8 : 7;
  const bool two = l.stopBits == sbONE;
  // None against odd or even; odd against none.
  const bool odd = l.parity == ptNONE;
  Contrast c;
  c.text = std::string(slow ? "4800" : "2400") + (odd ? "o" : "n") + std::to_string(bits) + (two ? "2" : "1");
  c.speed = slow ? B4800 : B2400;
  c.frame = (bits == 7 ? CS7 : CS8) | (odd ? PARENB | PARODD : 0U) | (two ? CSTOPB : 0U);
  return c;
}

// The host end's "OK speed=.. parodd=.. cstopb=.." values; -1 where absent.
long hostValue(const std::string& answer, const std::string& name) {
  std::istringstream in(answer);
  std::string word;
  while (in >> word) {
    if (word.starts_with(name + "=")) return std::stol(word.substr(name.size() + 1));
  }
  return -1;
}

class SettingsThroughSer2net : public UartThroughSer2net, public ::testing::WithParamInterface<LineRow> {
 protected:
  std::string serverLine() const override { return contrastTo(GetParam().line).text; }
};

TEST_P(SettingsThroughSer2net, TheUartHoldsTheLineTheComponentAsked) {
  const LineSetup& line = GetParam().line;
  const Contrast contrast = contrastTo(line);
  {
    const int fd = ::open(uart_test::environment().port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const bool set = setRawLine(fd, contrast.speed, contrast.frame);
    ::close(fd);
    ASSERT_TRUE(set) << "the contrast line " << contrast.text;
  }

  open(line);
  ASSERT_TRUE(port.IsOpen());
  // ser2net holds the port open: a second descriptor reads its termios.
  const int fd = ::open(uart_test::environment().port.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const auto held = serial_test::readLineSettings(fd);
  ::close(fd);
  ASSERT_TRUE(held.has_value());
  const std::string host = uart_test::ask("TERMIOS");

  std::printf(
      "[ line     ] %s (ser2net's own %s): driver speed %u/%u csize %d parenb %d parodd %d cmspar %d cstopb %d "
      "| host end %s\n",
      GetParam().name, contrast.text.c_str(), held->outputSpeed, held->inputSpeed, held->dataBits, held->parityEnabled,
      held->parityOdd, held->markSpace, held->twoStopBits, host.c_str());
  std::fflush(stdout);

  EXPECT_EQ(held->outputSpeed, line.baud);
  EXPECT_EQ(held->inputSpeed, line.baud);
  EXPECT_EQ(held->dataBits, line.dataBits);
  EXPECT_EQ(held->parityEnabled, line.parity != ptNONE);
  EXPECT_EQ(held->parityOdd, line.parity == ptODD);
  EXPECT_FALSE(held->markSpace);
  EXPECT_EQ(held->twoStopBits, line.stopBits == snTWO);
  EXPECT_FALSE(held->hardwareFlow);
  EXPECT_EQ(hostValue(host, "speed"), static_cast<long>(line.baud)) << host;
  EXPECT_EQ(hostValue(host, "parodd"), line.parity == ptODD ? 1 : 0) << host;
  EXPECT_EQ(hostValue(host, "cstopb"), line.stopBits == snTWO ? 1 : 0) << host;
}

INSTANTIATE_TEST_SUITE_P(Rows, SettingsThroughSer2net, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace net_guest
