#include "platform/main_thread.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {
namespace {

const std::thread::id mainThreadId = std::this_thread::get_id();

struct Request {
  std::function<void()> fn;
  // Null for post(): nobody waits for the result.
  struct Waiter {
    bool done = false;
    std::exception_ptr error;
  }* waiter = nullptr;
};

struct HandOver {
  std::mutex mutex;
  std::condition_variable changed;  // a request was queued, answered, or a waiter should re-check
  std::deque<Request> pending;
  std::function<void()> wake;
  unsigned wakeups = 0;  // bumped by wakeWaiters()
};

// Never destroyed: a finished worker thread (detached, free-on-terminate)
// still wakes waiters just after it reports its end, possibly while the
// process is already running its exit-time destructors.
HandOver& handOver() {
  static HandOver* const instance = new HandOver;
  return *instance;
}

void enqueue(Request request) {
  HandOver& h = handOver();
  std::function<void()> wake;
  {
    std::lock_guard lock(h.mutex);
    h.pending.push_back(std::move(request));
    wake = h.wake;
  }
  h.changed.notify_all();
  if (wake) wake();
}

}  // namespace

bool isMainThread() { return std::this_thread::get_id() == mainThreadId; }

void setWakeMainThread(std::function<void()> wake) {
  HandOver& h = handOver();
  std::lock_guard lock(h.mutex);
  h.wake = std::move(wake);
}

void synchronize(const std::function<void()>& fn) {
  if (isMainThread()) {
    fn();
    return;
  }
  Request::Waiter waiter;
  enqueue(Request{fn, &waiter});
  HandOver& h = handOver();
  std::unique_lock lock(h.mutex);
  h.changed.wait(lock, [&] { return waiter.done; });
  if (waiter.error) std::rethrow_exception(waiter.error);
}

void post(std::function<void()> fn) { enqueue(Request{std::move(fn), nullptr}); }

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
      auto next = handOversOnly ? std::find_if(h.pending.begin(), h.pending.end(), isHandOver)
                                : h.pending.begin();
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
      {
        std::lock_guard lock(h.mutex);
        // Handed over, not copied: the waiting thread then holds the only
        // reference and frees the exception itself. A reference dropped here
        // after the waiter has gone on would free it from this thread through
        // a count that sanitizers cannot see (libstdc++ is not instrumented).
        request.waiter->error = std::move(error);
        request.waiter->done = true;
      }
      h.changed.notify_all();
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
    h.changed.wait(lock, [&] {
      return h.wakeups != seen || std::any_of(h.pending.begin(), h.pending.end(), isHandOver);
    });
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
