#pragma once
// The one signal the serial layer sends its own threads, SIGRTMAX - 3, to end
// a system call that has no timeout of its own: the line watcher's
// TIOCMIWAIT, and a tty's close() waiting for its output to drain. The
// handler, installed once for the process on first use and never taken
// back, does nothing and has no SA_RESTART, so such a call returns (EINTR).
// A real-time signal near the top of the range is unlikely to be one the
// application uses.
#include <chrono>
#include <csignal>
#include <ctime>

#include "threading/process_stamp.h"

namespace platform {

int wakeSignal();
void installWakeHandler();
// Lets the calling thread take the wake signal, also where the program
// blocks it in every thread (to take its signals through a signalfd, say);
// before, when given, gets the mask the thread had.
void unblockWakeSignal(sigset_t* before = nullptr);

// Sends the thread that made it the wake signal every period while armed.
// A signal sent just before that thread enters its wait is taken before the
// wait begins; the next one ends it.
class WakeTimer {
 public:
  WakeTimer();  // on the thread to be woken
  ~WakeTimer();
  WakeTimer(const WakeTimer&) = delete;
  WakeTimer& operator=(const WakeTimer&) = delete;

  // False when the system gives no timer: nothing is sent then.
  bool arm(std::chrono::nanoseconds first, std::chrono::nanoseconds period);
  void disarm();

 private:
  bool made_ = false;
  timer_t timer_{};
  ProcessStamp stamp_;  // a forked child did not inherit the timer
};

}  // namespace platform
