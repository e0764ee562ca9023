// Bytes that come in on an FT232's line while nobody has the port open wait
// in the chip; ftdi_sio's open sends the chip a RESET, which empties its
// receive buffer: none of them reaches the component, and the device's
// request that sent them answers that they were dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <string>

#include "usb_port_fixture.h"

namespace usb_test {
namespace {

using namespace std::chrono_literals;
using HeldWhileClosed = UsbPortTest;

TEST_F(HeldWhileClosed, BytesTheChipHeldAreDroppedAtOpenAndTheirRequestSaysSo) {
  // Asked on another thread: the answer comes only once the open has reset the chip.
  auto answer = std::async(std::launch::async, []() -> std::string {
    try {
      std::string words = "OK";
      for (const std::string& w : ask("DATA 414243", 20s)) words += " " + w;
      return words;
    } catch (const std::runtime_error& e) {
      return e.what();
    }
  });
  ASSERT_EQ(answer.wait_for(500ms), std::future_status::timeout) << "answered with the port closed: " << answer.get();
  uart_test::GuestPortTest::open({});
  ASSERT_TRUE(port.IsOpen());
  const std::string said = answer.get();
  pumpFor(1s);
  std::printf(
      "[ held     ] %s: 3 bytes sent while the port was closed; after Open arrived %s; the request "
      "answered \"%s\"\n",
      environment().driver.c_str(), hex(received).c_str(), said.c_str());
  std::fflush(stdout);
  EXPECT_EQ(received, "") << hex(received);
  EXPECT_TRUE(said.starts_with("the device answered: ERR dropped by the chip's RESET")) << said;
}

}  // namespace
}  // namespace usb_test
