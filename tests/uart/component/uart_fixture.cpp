/*
 * Gives the tests one lazily opened control channel for the whole program: ask() holds a mutex
 * from request to answer, and askLater() runs the same ask() on another thread, so overlapping
 * requests queue up.
 */
#include "uart_fixture.h"

#include <memory>
#include <mutex>

#include "control_channel.h"

namespace uart_test {

const UartEnvironment& environment() {
  static const UartEnvironment env = UartEnvironment::fromEnvironment();
  return env;
}

bool isFtdi() { return environment().driver == "ftdi"; }
bool onTelnetWire() { return environment().wire == "telnet"; }

namespace {

// One channel for the whole program, one request at a time on it.
std::mutex& channelMutex() {
  static std::mutex mutex;
  return mutex;
}

ControlChannel& channel() {
  static ControlChannel control(environment().control);
  return control;
}

}  // namespace

std::string ask(const std::string& line, std::chrono::milliseconds bound) {
  std::lock_guard lock(channelMutex());
  return channel().ask(line, bound);
}

std::future<std::string> askLater(const std::string& line, std::chrono::milliseconds bound) {
  // line is copied, as the caller's string may be gone first. The future's destructor waits for
  // the answer, so dropping it blocks.
  return std::async(std::launch::async, [line, bound] { return ask(line, bound); });
}

}  // namespace uart_test
