#include "posix/wake_signal.h"

#include <pthread.h>
#include <unistd.h>

#include <mutex>

namespace platform {

int wakeSignal() { return SIGRTMAX - 3; }

void installWakeHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action = {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the interrupted call must return
    sigaction(wakeSignal(), &action, nullptr);
  });
}

void unblockWakeSignal(sigset_t* before) {
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, wakeSignal());
  pthread_sigmask(SIG_UNBLOCK, &wake, before);
}

WakeTimer::WakeTimer() {
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = wakeSignal();
  event._sigev_un._tid = gettid();  // glibc has no name for this member
  made_ = timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
}

// timer_delete fails only for a timer that was never made, which made_ rules
// out: its result says nothing here. In a forked child the id may name a
// timer of the child's own.
WakeTimer::~WakeTimer() {
  if (made_ && !stamp_.inForkedChild()) (void)timer_delete(timer_);
}

bool WakeTimer::arm(std::chrono::nanoseconds first, std::chrono::nanoseconds period) {
  if (!made_) return false;
  const auto asTimespec = [](std::chrono::nanoseconds d) {
    return timespec{static_cast<time_t>(d.count() / 1'000'000'000), static_cast<long>(d.count() % 1'000'000'000)};
  };
  itimerspec every{};
  every.it_value = asTimespec(first);
  every.it_interval = asTimespec(period);
  return timer_settime(timer_, 0, &every, nullptr) == 0;
}

void WakeTimer::disarm() { arm(std::chrono::nanoseconds(0), std::chrono::nanoseconds(0)); }

}  // namespace platform
