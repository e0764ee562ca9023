// Data both ways at the pace of the guest's UART: a round trip at 9600 baud
// through the host end's echo, 64 KiB each way at 115200 with every byte
// checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "guest_port.h"
#include "uart_fixture.h"

namespace uart_test {
namespace {

using namespace std::chrono_literals;
using DataOnTheLine = UartPortTest;

double millis(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Ten bits a byte with 8N1.
double lineMillis(std::size_t bytes, unsigned baud) { return 1000.0 * 10.0 * static_cast<double>(bytes) / baud; }

TEST_F(DataOnTheLine, RoundTripAt9600) {
  ASSERT_EQ(ask("FLUSH"), "OK");
  ASSERT_EQ(ask("ECHO ON"), "OK");
  open({9600});
  const std::string message = "round trip through the host end\r\n";
  constexpr int kTrips = 5;
  std::vector<double> trips;
  for (int i = 0; i < kTrips; ++i) {
    received.clear();
    const auto start = std::chrono::steady_clock::now();
    port.Send(message);
    ASSERT_TRUE(pumpUntil([&] { return received.size() >= message.size(); }, 10s))
        << "echo " << i << ": " << received.size() << " bytes";
    trips.push_back(millis(std::chrono::steady_clock::now() - start));
    EXPECT_EQ(received, message);
  }
  EXPECT_EQ(ask("ECHO OFF"), "OK");
  std::sort(trips.begin(), trips.end());
  std::printf(
      "[ data     ] %s: round trip of %zu bytes at 9600: median %.1f ms, fastest %.1f ms, slowest %.1f ms "
      "(%.1f ms on the line each way)\n",
      environment().driver.c_str(), message.size(), trips[kTrips / 2], trips.front(), trips.back(),
      lineMillis(message.size(), 9600));
  std::fflush(stdout);
}

constexpr std::size_t k64KiB = 64 * 1024;

TEST_F(DataOnTheLine, HostToGuest64KiBAt115200EveryByteChecked) {
  open({115200});
  ASSERT_EQ(ask("FLUSH"), "OK");
  received.clear();
  const auto start = std::chrono::steady_clock::now();
  auto sent = askLater("SEND " + std::to_string(k64KiB), 60s);
  ASSERT_TRUE(pumpUntil([&] { return received.size() >= k64KiB; }, 60s)) << received.size() << " bytes arrived";
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(sent.get(), "OK");
  ASSERT_EQ(received.size(), k64KiB);
  const std::string expected = hostPattern(k64KiB);
  const auto diff = std::mismatch(received.begin(), received.end(), expected.begin());
  EXPECT_TRUE(diff.first == received.end()) << "first wrong byte at " << (diff.first - received.begin());
  std::printf(
      "[ data     ] %s: 64 KiB host to guest at 115200 in %.0f ms (%.0f ms on the line), every byte right: %s\n",
      environment().driver.c_str(), millis(took), lineMillis(k64KiB, 115200),
      diff.first == received.end() ? "yes" : "no");
  std::fflush(stdout);
}

// In pieces that the host end's pseudo-terminal holds whole: QEMU's USB
// adapter writes to it blocking, and would stall the guest while the host end
// is not reading yet.
TEST_F(DataOnTheLine, GuestToHost64KiBAt115200EveryByteChecked) {
  constexpr std::size_t kPiece = 8 * 1024;
  open({115200});
  ASSERT_EQ(ask("FLUSH"), "OK");
  const std::string bytes = hostPattern(k64KiB);
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t at = 0; at < k64KiB; at += kPiece) {
    const std::string piece = bytes.substr(at, kPiece);
    auto answer = askLater("RECV " + std::to_string(kPiece) + " 20000", 30s);
    port.Send(piece);
    ASSERT_TRUE(pumpUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }, 30s));
    ASSERT_EQ(answer.get(), "OK " + fnv1aHex(piece)) << "the piece at " << at;
  }
  const auto took = std::chrono::steady_clock::now() - start;
  std::printf(
      "[ data     ] %s: 64 KiB guest to host at 115200 in %.0f ms (%.0f ms on the line), every piece's hash "
      "right\n",
      environment().driver.c_str(), millis(took), lineMillis(k64KiB, 115200));
  std::fflush(stdout);
}

}  // namespace
}  // namespace uart_test
