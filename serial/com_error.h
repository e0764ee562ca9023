#pragma once
// EComError, the one exception TComPort raises; com_port.h brings it, and it
// is installed with the other public headers.
#include <stdexcept>
#include <string>

// The serial port component's only error: a port that cannot be opened, or an
// invalid terminator text. The message is a byte string.
class EComError : public std::runtime_error {
 public:
  explicit EComError(const std::string& Message) : std::runtime_error(Message) {}
};
