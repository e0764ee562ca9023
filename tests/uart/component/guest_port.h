#pragma once
// What the component tests look at on the guest's real port, beside the
// component itself, the descriptor it holds (descriptor_for.h), what the
// driver reports (driver_counts.h) and what the process holds
// (process_resources.h): the modem lines set apart from the component, the
// UART's loopback, and the host end's byte patterns. Everything here runs
// inside the test guest only.
#include <cstddef>
#include <string>

#include "driver_counts.h"
#include "process_resources.h"

namespace uart_test {

bool setModemBits(int fd, int bits, bool on);  // TIOCMBIS / TIOCMBIC

// Puts the UART in its loopback mode (DSR follows DTR, CTS follows RTS);
// false for a driver that has none, which takes the request and ignores it.
bool enterLoopback(int fd);

// The 16550 keeps its loopback mode across a close: leave it, whatever fails.
class LoopbackLeft {
 public:
  explicit LoopbackLeft(int fd) : fd_(fd) {}
  ~LoopbackLeft();
  LoopbackLeft(const LoopbackLeft&) = delete;
  LoopbackLeft& operator=(const LoopbackLeft&) = delete;

 private:
  int fd_;
};

// The bytes the host end sends for "SEND n": byte i is (i * 7 + 3) & 0xff.
std::string hostPattern(std::size_t size);
// FNV-1a, 32 bits, as eight lower-case hex digits (the host end's "RECV" answer).
std::string fnv1aHex(const std::string& bytes);

}  // namespace uart_test
