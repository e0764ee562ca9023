#pragma once
// What the component tests look at on the guest's real port, beside the
// component itself, the descriptor it holds (descriptor_for.h) and what the
// driver reports (driver_counts.h): the process's descriptors and threads
// (process_threads.h),
// the modem lines set apart from the component, and whether the port's lock
// is free. Everything here runs inside the test guest only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "driver_counts.h"
#include "process_threads.h"

namespace uart_test {

int openDescriptorCount();
// The thread count once the threads of earlier openings, which end a moment
// after Close has seen them finish, are gone: only the calling thread is
// left. nullopt when others still run after bound.
std::optional<int> settledThreadCount(std::chrono::milliseconds bound = std::chrono::seconds(5));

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

// Opens path as the component does (non-blocking) and takes its flock as the
// component does, then closes it again: true when nobody holds that lock.
bool lockIsFree(const std::string& path);

// Waits, without pumping, until done() holds or bound passes.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound);

// The bytes the host end sends for "SEND n": byte i is (i * 7 + 3) & 0xff.
std::string hostPattern(std::size_t size);
// FNV-1a, 32 bits, as eight lower-case hex digits (the host end's "RECV" answer).
std::string fnv1aHex(const std::string& bytes);

}  // namespace uart_test
