#pragma once
// The guest's side of the control channel: one request line to the host end
// of the wire, one answer line back (the host end is tests/uart/host_end.py).
// The port is set up with plain termios, apart from the component under test,
// so that a fault of the component cannot disturb the channel.
#include <chrono>
#include <string>

#include "line_exchange.h"

class ControlChannel {
 public:
  // Opens path raw at 115200 8N1; throws std::runtime_error when it cannot.
  explicit ControlChannel(const std::string& path = "/dev/ttyS2");
  ~ControlChannel();
  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;
  ControlChannel(ControlChannel&&) = delete;
  ControlChannel& operator=(ControlChannel&&) = delete;

  // Sends line (without its '\n') and returns the answer without its '\n'.
  // Throws std::runtime_error when the answer is not complete within bound,
  // or on an error of the port.
  std::string ask(const std::string& line, std::chrono::milliseconds bound = std::chrono::seconds(10));

 private:
  int fd_ = -1;
  LineExchange exchange_{"control channel"};
};
