#pragma once
// A TComPort on the guest's data port (TAVLO_UART_PORT), raw mode, with
// counters for its events, the host end's control channel, and a pump that
// stands in for the application's main loop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>

#include "com_port.h"
#include "uart_environment.h"

class ControlChannel;

namespace uart_test {

struct LineSetup {
  std::uint32_t baud = 9600;
  std::uint8_t dataBits = 8;
  TParity parity = ptNONE;
  TStopBit stopBits = sbONE;
};

const UartEnvironment& environment();
bool isFtdi();
bool onTelnetWire();

// One line to the host end and its answer, on the calling thread (the main
// thread then runs no hand-over until the answer is there).
std::string ask(const std::string& line, std::chrono::milliseconds bound = std::chrono::seconds(10));
// The same on a helper thread, for a request whose answer the test pumps for.
std::future<std::string> askLater(const std::string& line, std::chrono::milliseconds bound = std::chrono::seconds(10));

class UartPortTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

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
