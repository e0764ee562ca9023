// Every byte value both ways through ser2net and the 16550 at 19200 8E1:
// the component's writes (0xFF doubled on the connection, CR as it is in
// binary mode) reach the host end byte for byte, and the host end's bytes
// reach the component.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>

#include "guest_port.h"
#include "uart_through_ser2net.h"

namespace net_guest {
namespace {

using namespace std::chrono_literals;
using DataThroughSer2net = UartThroughSer2net;

constexpr uart_test::LineSetup k19200Even{19200, 8, ptEVEN, sbONE};
constexpr std::size_t kBytes = 4096;

TEST_F(DataThroughSer2net, EveryByteValueFromTheComponentReachesTheHostEnd) {
  open(k19200Even);
  ASSERT_TRUE(port.IsOpen());
  ASSERT_EQ(uart_test::ask("FLUSH"), "OK");
  std::string bytes;
  for (std::size_t i = 0; i < kBytes; ++i) bytes += static_cast<char>(i & 0xff);
  auto answer = uart_test::askLater("RECV " + std::to_string(kBytes) + " 30000", 40s);
  port.Send(bytes);
  ASSERT_TRUE(pumpUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }, 40s));
  EXPECT_EQ(answer.get(), "OK " + uart_test::fnv1aHex(bytes));
}

TEST_F(DataThroughSer2net, EveryByteValueFromTheHostEndReachesTheComponent) {
  open(k19200Even);
  ASSERT_TRUE(port.IsOpen());
  ASSERT_EQ(uart_test::ask("FLUSH"), "OK");
  received.clear();
  // Byte i of the pattern is (i * 7 + 3) & 0xff: every value, 0xFF and CR among them.
  auto sent = uart_test::askLater("SEND " + std::to_string(kBytes), 40s);
  ASSERT_TRUE(pumpUntil([&] { return received.size() >= kBytes; }, 40s)) << received.size() << " bytes arrived";
  EXPECT_EQ(sent.get(), "OK");
  pumpFor(std::chrono::milliseconds(300));
  ASSERT_EQ(received.size(), kBytes);
  const std::string expected = uart_test::hostPattern(kBytes);
  const auto diff = std::mismatch(received.begin(), received.end(), expected.begin());
  EXPECT_TRUE(diff.first == received.end()) << "first wrong byte at " << (diff.first - received.begin());
}

}  // namespace
}  // namespace net_guest
