#pragma once
// A blocking main loop for the benchmark: it sleeps on an eventfd that the
// hand-over's wake hook signals, and runs pending hand-overs when woken. No
// polling sleeps, which would distort both latency and idle CPU.
#include <chrono>
#include <functional>

namespace bench {

class MainLoop {
 public:
  MainLoop();  // installs the wake hook; main thread, before any reader runs
  ~MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // Runs hand-overs until done() holds (checked after each round) or until
  // the deadline; false when the deadline came first.
  bool runUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline);
  // Runs hand-overs, blocking in between, for the whole duration.
  void runFor(std::chrono::steady_clock::duration duration);

 private:
  void waitForWake(std::chrono::steady_clock::time_point deadline);
  int wakeFd_;
};

}  // namespace bench
