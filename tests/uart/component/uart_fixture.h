#pragma once
// The component on the guest's data port (TAVLO_UART_PORT), and the host
// end's control channel.
#include <chrono>
#include <future>
#include <string>

#include "guest_port_test.h"
#include "uart_environment.h"

class ControlChannel;

namespace uart_test {

const UartEnvironment& environment();
bool isFtdi();
bool onTelnetWire();

// One line to the host end and its answer, on the calling thread (the main
// thread then runs no hand-over until the answer is there).
std::string ask(const std::string& line, std::chrono::milliseconds bound = std::chrono::seconds(10));
// The same on a helper thread, for a request whose answer the test pumps for.
std::future<std::string> askLater(const std::string& line, std::chrono::milliseconds bound = std::chrono::seconds(10));

// The guest's data port (TAVLO_UART_PORT).
class UartPortTest : public GuestPortTest {
 protected:
  const std::string& portPath() const override { return environment().port; }
};

}  // namespace uart_test
