// Every byte both ways with the line set to a speed: messages echoed by the
// host end at 9600 baud, 64 KiB each way at 115200. QEMU does not pace the
// bytes at that speed, so nothing here says how long the line takes
// (bench/uart_bench.sh has the one figure at the line's pace).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "guest_port.h"
#include "uart_fixture.h"

namespace uart_test {
namespace {

using namespace std::chrono_literals;
using DataOnTheLine = UartPortTest;

TEST_F(DataOnTheLine, EchoedMessagesComeBackWholeAt9600) {
  ASSERT_EQ(ask("FLUSH"), "OK");
  ASSERT_EQ(ask("ECHO ON"), "OK");
  open({9600});
  const std::string message = "round trip through the host end\r\n";
  constexpr int kTrips = 5;
  for (int i = 0; i < kTrips; ++i) {
    received.clear();
    port.Send(message);
    ASSERT_TRUE(pumpUntil([&] { return received.size() >= message.size(); }, 10s))
        << "echo " << i << ": " << received.size() << " bytes";
    EXPECT_EQ(received, message);
  }
  EXPECT_EQ(ask("ECHO OFF"), "OK");
}

constexpr std::size_t k64KiB = 64 * 1024;

TEST_F(DataOnTheLine, HostToGuest64KiBEveryByteAt115200) {
  open({115200});
  ASSERT_EQ(ask("FLUSH"), "OK");
  received.clear();
  auto sent = askLater("SEND " + std::to_string(k64KiB), 60s);
  ASSERT_TRUE(pumpUntil([&] { return received.size() >= k64KiB; }, 60s)) << received.size() << " bytes arrived";
  EXPECT_EQ(sent.get(), "OK");
  ASSERT_EQ(received.size(), k64KiB);
  const std::string expected = hostPattern(k64KiB);
  const auto diff = std::mismatch(received.begin(), received.end(), expected.begin());
  EXPECT_TRUE(diff.first == received.end()) << "first wrong byte at " << (diff.first - received.begin());
}

// In pieces that the host end's pseudo-terminal holds whole: QEMU's USB
// adapter writes to it blocking, and would stall the guest while the host end
// is not reading yet.
TEST_F(DataOnTheLine, GuestToHost64KiBEveryByteAt115200) {
  constexpr std::size_t kPiece = 8 * 1024;
  open({115200});
  ASSERT_EQ(ask("FLUSH"), "OK");
  const std::string bytes = hostPattern(k64KiB);
  for (std::size_t at = 0; at < k64KiB; at += kPiece) {
    const std::string piece = bytes.substr(at, kPiece);
    auto answer = askLater("RECV " + std::to_string(kPiece) + " 20000", 30s);
    port.Send(piece);
    ASSERT_TRUE(pumpUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }, 30s));
    ASSERT_EQ(answer.get(), "OK " + fnv1aHex(piece)) << "the piece at " << at;
  }
}

}  // namespace
}  // namespace uart_test
