#pragma once
// What the guest's component tests share, on the 16550, QEMU's FTDI adapter
// and the USB test devices alike: a TComPort in raw mode on a guest port,
// counting its opens, closes and errors and collecting what it receives, and
// a pump that stands in for the application's main loop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "com_port.h"

namespace uart_test {

struct LineSetup {
  std::uint32_t baud = 9600;
  std::uint8_t dataBits = 8;
  TParity parity = ptNONE;
  TStopBit stopBits = sbONE;
};

class GuestPortTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The guest's device path of the port under test.
  virtual const std::string& portPath() const = 0;

  // Sets the line and opens the port.
  void open(const LineSetup& line);
  // The descriptor the component holds on the port (fails the test without one).
  int portDescriptor();
  // Runs hand-overs until done() holds; false when bound passed first.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(10));
  // Runs hand-overs for a while, for what must not happen.
  void pumpFor(std::chrono::milliseconds span);

  TComPort port;
  std::string received;
  int opens = 0;
  int closes = 0;
  int errors = 0;
};

}  // namespace uart_test
