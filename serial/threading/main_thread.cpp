#include "threading/main_thread.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {
namespace {

const std::thread::id kMainThreadId = std::this_thread::get_id();

struct Request {
  std::function<void()> fn;
  // Null for post(): nobody waits for the result. The waiting thread sleeps
  // on `done` itself (a futex): one wake-up, and no lock to take back after it.
  struct Waiter {
    std::atomic<std::uint32_t> done{0};
    std::exception_ptr error;
  }* waiter = nullptr;
};

// Sleeps while word holds expected, for at most timeout when one is given.
void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected, const timespec* timeout = nullptr) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, timeout, nullptr, 0);
}

void futexWakeAll(std::atomic<std::uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Held by a shared pointer so that taking it for a call cannot throw.
using WakeHook = std::shared_ptr<const std::function<void()>>;

struct HandOver {
  std::mutex mutex;
  std::condition_variable changed;  // a request was queued, or a waiter should re-check
  std::deque<Request> pending;
  WakeHook wake;
  unsigned wakeups = 0;  // bumped by wakeWaiters()
};

// Never destroyed: a finished worker thread (detached, free-on-terminate)
// still wakes waiters just after it reports its end, possibly while the
// process is already running its exit-time destructors.
HandOver& handOver() {
  static HandOver* const instance = new HandOver;
  return *instance;
}

// How often a thread whose hand-over found the wake hook failing calls it again.
constexpr long kWakeRetryNanos = 20'000'000;

WakeHook currentWake() {
  HandOver& h = handOver();
  std::lock_guard lock(h.mutex);
  return h.wake;
}

// Calls the hook outside the lock. An exception from it stays here: it must
// not leave a queued request behind a caller that is gone. False when it threw.
bool callWake(const WakeHook& wake) noexcept {
  if (!wake) return true;
  try {
    (*wake)();
    return true;
  } catch (...) {
    return false;
  }
}

// Queues the request (throws, with nothing queued, when it cannot) and wakes
// the main loop; false when the wake hook threw.
bool enqueue(Request request) {
  HandOver& h = handOver();
  WakeHook wake;
  {
    std::lock_guard lock(h.mutex);
    h.pending.push_back(std::move(request));
    wake = h.wake;
  }
  h.changed.notify_all();
  return callWake(wake);
}

}  // namespace

bool isMainThread() { return std::this_thread::get_id() == kMainThreadId; }

void setWakeMainThread(std::function<void()> wake) {
  WakeHook hook = wake ? std::make_shared<const std::function<void()>>(std::move(wake)) : nullptr;
  HandOver& h = handOver();
  std::lock_guard lock(h.mutex);
  h.wake = std::move(hook);
}

void synchronize(const std::function<void()>& fn) {
  if (isMainThread()) {
    fn();
    return;
  }
  Request::Waiter waiter;
  // Once queued, the request points at waiter: from here on this thread waits
  // for it whatever happens, or the main thread would complete a waiter that is gone.
  bool woken = enqueue(Request{fn, &waiter});
  // A wake-up that finds done still 0 (spurious, or an interrupted wait) waits again.
  const timespec retry{0, kWakeRetryNanos};
  while (waiter.done.load(std::memory_order_acquire) == 0) {
    if (woken) {
      futexWait(waiter.done, 0);
    } else {
      // The main loop may not know of the request: ask it again, until the
      // hook works or the request has run.
      futexWait(waiter.done, 0, &retry);
      if (waiter.done.load(std::memory_order_acquire) == 0) woken = callWake(currentWake());
    }
  }
  if (waiter.error) std::rethrow_exception(waiter.error);
}

void post(std::function<void()> fn) {
  // A failed wake leaves the call queued for the next checkSynchronize().
  enqueue(Request{std::move(fn), nullptr});
}

namespace {

bool isHandOver(const Request& r) { return r.waiter != nullptr; }

// Runs pending requests, oldest first; with handOversOnly, posted functions
// stay queued for the main loop.
bool runPending(bool handOversOnly) {
  HandOver& h = handOver();
  bool ranAny = false;
  for (;;) {
    Request request;
    {
      std::lock_guard lock(h.mutex);
      auto next = handOversOnly ? std::find_if(h.pending.begin(), h.pending.end(), isHandOver) : h.pending.begin();
      if (next == h.pending.end()) return ranAny;
      request = std::move(*next);
      h.pending.erase(next);
    }
    ranAny = true;
    std::exception_ptr error;
    try {
      request.fn();
    } catch (...) {
      error = std::current_exception();
    }
    if (request.waiter) {
      // Handed over, not copied: the waiting thread then holds the only
      // reference and frees the exception itself. A reference dropped here
      // after the waiter has gone on would free it from this thread through
      // a count that sanitizers cannot see (libstdc++ is not instrumented).
      request.waiter->error = std::move(error);
      std::atomic<std::uint32_t>& done = request.waiter->done;
      done.store(1, std::memory_order_release);
      // The waiter may have seen done and gone on, its record with it: a wake
      // on that address then wakes nobody, or someone who checks and sleeps again.
      futexWakeAll(done);
    }
    // A posted function has no caller to receive its exception; it is dropped
    // here rather than allowed to cross the application's event loop.
  }
}

}  // namespace

bool checkSynchronize() { return runPending(false); }

void serveUntil(const std::function<bool()>& done) {
  HandOver& h = handOver();
  for (;;) {
    runPending(true);
    std::unique_lock lock(h.mutex);
    const unsigned seen = h.wakeups;
    if (done()) return;
    h.changed.wait(lock,
                   [&] { return h.wakeups != seen || std::any_of(h.pending.begin(), h.pending.end(), isHandOver); });
  }
}

void wakeWaiters() {
  HandOver& h = handOver();
  {
    std::lock_guard lock(h.mutex);
    ++h.wakeups;
  }
  h.changed.notify_all();
}

}  // namespace platform
