#pragma once
// One request line out on a descriptor, one answer line back within a bound:
// how a guest test talks to what plays the far end (the host end of the wire
// over a serial port, a USB test device over a unix socket).
#include <chrono>
#include <string>
#include <utility>

class LineExchange {
 public:
  // who names the far end in error messages ("control channel").
  explicit LineExchange(std::string who) : who_(std::move(who)) {}

  // Sends line (without its '\n') on fd and returns the answer without its
  // '\n'. Throws std::runtime_error when the answer is not whole within bound,
  // when the far end hangs up, or on an error of fd. The bound holds for the
  // send only on a non-blocking fd.
  std::string ask(int fd, const std::string& line, std::chrono::milliseconds bound);

 private:
  std::string who_;
  std::string pending_;  // bytes read past the end of the last answer
};
