#pragma once
// The test's line to the USB test device in the guest (tests/uart/usb_device/):
// a unix socket, one request line out, one answer line back. The device
// answers "OK ..." or "ERR ...".
#include <chrono>
#include <string>
#include <vector>

#include "line_exchange.h"

class DeviceControl {
 public:
  // Connects to path; throws std::runtime_error when it cannot.
  explicit DeviceControl(const std::string& path);
  ~DeviceControl();
  DeviceControl(const DeviceControl&) = delete;
  DeviceControl& operator=(const DeviceControl&) = delete;
  DeviceControl(DeviceControl&&) = delete;
  DeviceControl& operator=(DeviceControl&&) = delete;

  // Sends line and returns the answer without its newline. Throws
  // std::runtime_error when no whole answer came within bound.
  std::string ask(const std::string& line, std::chrono::milliseconds bound = std::chrono::seconds(30));

 private:
  int fd_ = -1;
  LineExchange exchange_{"device control"};
};

// The words of an answer after its "OK"; throws std::runtime_error for any
// other answer.
std::vector<std::string> okWords(const std::string& answer);
