#include "posix/undrained_close.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include "posix/wake_signal.h"

namespace platform {
namespace {

// The first signal may come before close() has begun its wait, and is then
// taken in vain; the next ends the wait. The period bounds how long a close
// may wait for output, beside what the driver's close takes anyway.
constexpr std::chrono::milliseconds kFirstWake{1};
constexpr std::chrono::milliseconds kWakePeriod{10};

}  // namespace

void closeWithoutDraining(int fd) {
  installWakeHandler();
  sigset_t before;
  unblockWakeSignal(&before);
  {
    WakeTimer timer;
    timer.arm(kFirstWake, kWakePeriod);
    // On Linux the descriptor is gone whatever close() returns, EINTR included.
    close(fd);
    timer.disarm();
  }
  // Unblocked, a signal sent before the timer stopped has been taken (by the
  // empty handler) at the latest as the disarming call returned: none is left
  // pending for the caller.
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace platform
