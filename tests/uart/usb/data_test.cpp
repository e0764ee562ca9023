// Data both ways through the device: bytes it sends at a pace, in packets of
// a given size, arrive whole and in order; what the component sends reaches
// the device whole and in order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "usb_port_fixture.h"

namespace usb_test {
namespace {

using namespace std::chrono_literals;
using DataThroughDevice = UsbPortTest;

// The device's PACE bytes: byte i is (i * 7 + 3) & 0xff.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xff);
  return bytes;
}

TEST_F(DataThroughDevice, PacedBytesFromTheDeviceArriveWholeAndInOrder) {
  constexpr std::size_t kBytes = 3000;
  open({115200});
  const auto start = std::chrono::steady_clock::now();
  ask("PACE " + std::to_string(kBytes) + " 50 2");
  ASSERT_TRUE(pumpUntil([&] { return received.size() >= kBytes; }, 20s)) << received.size() << " bytes";
  const auto took = std::chrono::steady_clock::now() - start;
  std::printf("[ data     ] %s: %zu bytes in packets of 50, 2 ms apart: %zu arrived in %.0f ms, in order: %s\n",
              environment().driver.c_str(), kBytes, received.size(),
              std::chrono::duration<double, std::milli>(took).count(), received == pattern(kBytes) ? "yes" : "no");
  std::fflush(stdout);
  EXPECT_EQ(received, pattern(kBytes));
  EXPECT_EQ(errors, 0);
}

TEST_F(DataThroughDevice, BytesSentReachTheDeviceWholeAndInOrder) {
  constexpr std::size_t kBytes = 3000;
  ask("CLEAR");
  open({115200});
  const std::string bytes = pattern(kBytes);
  port.Send(bytes);
  std::string seen;
  for (int i = 0; i < 100 && seen.size() < kBytes; ++i) {
    pumpFor(100ms);
    const auto words = ask("RECEIVED");
    seen = words.empty() ? "" : fromHex(words[0]);
  }
  std::printf("[ data     ] %s: %zu bytes sent, the device received %zu, in order: %s\n", environment().driver.c_str(),
              kBytes, seen.size(), seen == bytes ? "yes" : "no");
  std::fflush(stdout);
  EXPECT_EQ(seen, bytes);
}

}  // namespace
}  // namespace usb_test
