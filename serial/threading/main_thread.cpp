#include "threading/main_thread.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "threading/futex.h"

namespace platform {
namespace {

const std::thread::id kMainThreadId = std::this_thread::get_id();

// What a hand-over's waiting thread is told, through its futex word.
constexpr std::uint32_t kWaiting = 0;
constexpr std::uint32_t kDone = 1;
// The wake hook failed in a call that this request counted on: the waiting
// thread must call it itself.
constexpr std::uint32_t kAskAgain = 2;

// A queued request. A hand-over's lives in the waiting thread's own frame and
// runs the caller's function in place, so that queueing one allocates nothing:
// a reader can always report its end, even when memory has run out. A posted
// function is copied into a request of its own on the heap.
struct Request {
  const std::function<void()>* fn = nullptr;
  std::function<void()> owned;  // post() only: what fn points to
  // Null for post(): nobody waits for the result. The waiting thread reads
  // `state` and sleeps on its round's release word (a futex): no lock to take
  // back after the wake-up.
  struct Waiter {
    std::atomic<std::uint32_t> state{kWaiting};
    std::exception_ptr error;
    std::atomic<std::uint32_t>* released = nullptr;  // set when queued
  }* waiter = nullptr;
  Request* next = nullptr;  // in the queue
  std::uint64_t seq = 0;    // order of queueing: a call of checkSynchronize() runs those below its limit
};

// Held by a shared pointer so that taking it for a call cannot throw.
using WakeHook = std::shared_ptr<const std::function<void()>>;

// Requests in the order they were queued, linked through Request::next.
class RequestQueue {
 public:
  bool empty() const { return head_ == nullptr; }
  void push(Request* r) {
    r->next = nullptr;
    (tail_ ? tail_->next : head_) = r;
    tail_ = r;
  }
  // The oldest request that pred accepts, taken out; null when there is none.
  template <class Pred>
  Request* take(Pred pred) {
    Request* before = nullptr;
    for (Request* r = head_; r; before = r, r = r->next) {
      if (!pred(*r)) continue;
      (before ? before->next : head_) = r->next;
      if (tail_ == r) tail_ = before;
      return r;
    }
    return nullptr;
  }
  template <class Fn>
  void forEach(Fn fn) {
    for (Request* r = head_; r; r = r->next) fn(*r);
  }
  template <class Pred>
  bool any(Pred pred) const {
    for (const Request* r = head_; r; r = r->next) {
      if (pred(*r)) return true;
    }
    return false;
  }

 private:
  Request* head_ = nullptr;
  Request* tail_ = nullptr;
};

struct HandOver {
  std::mutex mutex;
  RequestQueue pending;
  WakeHook wake;
  std::uint64_t nextSeq = 0;
  // The hook has been called since the last checkSynchronize() began: the
  // loop is coming round already, and more work queued meanwhile runs then.
  bool wakeOutstanding = false;
  // serveUntil() sleeps on this word, bumped when a hand-over is queued or a
  // waiter should re-check. A futex, not a condition variable: a child made
  // by fork() while the main thread slept here inherits no waiter's state.
  std::atomic<std::uint32_t> serveSignal{0};
  std::atomic<std::uint32_t> serveSleepers{0};  // spares the wake call when nobody sleeps
  // Waiting threads sleep on the release word of the round that takes their
  // request: the next checkSynchronize() to begin, counted by `round`. A
  // round marks its hand-overs done as they run and wakes their threads with
  // one call when it ends. Woken one by one, each reader (a step above the
  // main thread) would take the CPU from the round in the middle of it, and
  // the round would stretch over as many switches as it has requests.
  std::uint64_t round = 0;
  std::atomic<std::uint32_t> released[2] = {};
  // Main thread only: which release words the running rounds still owe a wake.
  unsigned releasesOwed = 0;
};

bool isHandOver(const Request& r) { return r.waiter != nullptr; }

// Wakes every thread sleeping on the word; a thread whose request has not run
// yet sleeps again.
void bumpAndWake(std::atomic<std::uint32_t>& word) {
  word.fetch_add(1);
  futexWakeAll(word);
}

HandOver& handOver();

// fork() copies the queue into the child, but none of the threads whose
// hand-overs wait in it: their requests are dropped there, never run. The
// lock is held across the fork, so that the child's copy is not one that a
// thread left behind in the parent still holds.
void lockForFork() { handOver().mutex.lock(); }
void unlockInParent() { handOver().mutex.unlock(); }
void unlockInChild() {
  HandOver& h = handOver();
  while (h.pending.take(isHandOver)) {
  }
  h.wakeOutstanding = false;
  h.serveSleepers.store(0);  // only the forking thread came along
  h.releasesOwed = 0;        // to threads that stayed behind
  h.mutex.unlock();
}

// Never destroyed: a finished worker thread (detached, free-on-terminate)
// still wakes waiters just after it reports its end, possibly while the
// process is already running its exit-time destructors.
HandOver& handOver() {
  static HandOver* const instance = [] {
    auto* made = new HandOver;
    pthread_atfork(lockForFork, unlockInParent, unlockInChild);
    return made;
  }();
  return *instance;
}

// How often a thread whose hand-over found the wake hook failing calls it again.
constexpr long kWakeRetryNanos = 20'000'000;
// A round wakes its threads when it ends, and a later request's function may
// keep it from ending (a dialog whose own loop has no hand-over to run). So a
// waiting thread also looks at its request by itself: after 10 ms (longer
// than a busy round, so that the look seldom wakes it for nothing), then
// twice as long each time, up to 160 ms, which only a slow request of its own
// reaches.
constexpr long kFirstLookNanos = 10'000'000;
constexpr long kLongestLookNanos = 160'000'000;

// Makes serveUntil() look again. Sequentially consistent with its sleeper
// count: either it sees the new value before sleeping, or it is counted here.
void signalServers() {
  HandOver& h = handOver();
  h.serveSignal.fetch_add(1);
  if (h.serveSleepers.load() != 0) futexWakeAll(h.serveSignal);
}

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

// Queues the request, which stays where it is until it has run, and wakes the
// main loop unless it has been woken since its last checkSynchronize() began;
// false when the wake hook threw.
bool enqueue(Request* request) {
  HandOver& h = handOver();
  WakeHook wake;
  // Read now: once queued, a posted request may run and be gone at any time.
  const bool handOverQueued = isHandOver(*request);
  {
    std::lock_guard lock(h.mutex);
    request->seq = h.nextSeq++;
    if (handOverQueued) request->waiter->released = &h.released[h.round % 2];
    h.pending.push(request);
    if (!h.wakeOutstanding) {
      wake = h.wake;
      h.wakeOutstanding = wake != nullptr;
    }
  }
  if (handOverQueued) signalServers();
  if (callWake(wake)) return true;
  // The loop may not have been asked. The next request asks again; hand-overs
  // queued while the hook ran did not ask, counting on this call, so their
  // threads are told to ask themselves. Under the lock, each of them is still
  // queued, so its frame is still there.
  std::lock_guard lock(h.mutex);
  h.wakeOutstanding = false;
  h.pending.forEach([request](Request& other) {
    if (&other == request || !other.waiter) return;
    std::uint32_t waiting = kWaiting;
    if (other.waiter->state.compare_exchange_strong(waiting, kAskAgain)) bumpAndWake(*other.waiter->released);
  });
  return false;
}

}  // namespace

bool isMainThread() { return std::this_thread::get_id() == kMainThreadId; }

void setWakeMainThread(std::function<void()> wake) {
  WakeHook hook = wake ? std::make_shared<const std::function<void()>>(std::move(wake)) : nullptr;
  HandOver& h = handOver();
  {
    std::lock_guard lock(h.mutex);
    std::swap(h.wake, hook);
    h.wakeOutstanding = false;
  }
  // The old hook goes here, outside the lock: what it captured may call back
  // into the hand-over as it is destroyed.
}

void synchronize(const std::function<void()>& fn) {
  if (isMainThread()) {
    fn();
    return;
  }
  Request::Waiter waiter;
  Request request;
  request.fn = &fn;
  request.waiter = &waiter;
  // Once queued, the request points into this frame: from here on this thread
  // waits for it whatever happens, or the main thread would use a frame that is gone.
  bool woken = enqueue(&request);
  // A wake-up that finds the request still waiting (spurious, another
  // request's, or an interrupted wait) waits again.
  std::atomic<std::uint32_t>& released = *waiter.released;
  const timespec retry{0, kWakeRetryNanos};
  timespec look{0, kFirstLookNanos};
  for (;;) {
    // Read before the state: a release after it changes the word, and the
    // sleep below then returns at once.
    const std::uint32_t seen = released.load();
    std::uint32_t state = waiter.state.load(std::memory_order_acquire);
    if (state == kDone) break;
    if (state == kAskAgain) {
      // Back to waiting first: a later failure may tell this thread again.
      if (waiter.state.compare_exchange_strong(state, kWaiting, std::memory_order_acquire)) {
        woken = callWake(currentWake());
      }
      continue;
    }
    if (woken) {
      futexWait(released, seen, &look);
      look.tv_nsec = std::min(look.tv_nsec * 2, kLongestLookNanos);
    } else {
      // The main loop may not know of the request: ask it again, until the
      // hook works or the request has run.
      futexWait(released, seen, &retry);
      if (waiter.state.load(std::memory_order_acquire) != kDone) woken = callWake(currentWake());
    }
  }
  if (waiter.error) std::rethrow_exception(waiter.error);
}

void post(std::function<void()> fn) {
  auto request = std::make_unique<Request>();
  request->owned = std::move(fn);
  request->fn = &request->owned;
  // A failed wake leaves the call queued for the next checkSynchronize().
  enqueue(request.release());
}

namespace {

// Wakes the threads of the hand-overs that have run. Called when a round
// ends, and when a request's function enters the hand-over again (a nested
// loop, a Close waiting for its reader): the round it interrupts must not
// keep the threads of the requests it ran asleep meanwhile.
void releaseOwed() {
  HandOver& h = handOver();
  const unsigned owed = std::exchange(h.releasesOwed, 0u);
  for (unsigned i = 0; i < 2; ++i) {
    if (owed & (1u << i)) bumpAndWake(h.released[i]);
  }
}

// Runs pending requests, oldest first: with a limit, only those queued before
// it (posted functions too); without, every hand-over as it comes, posted
// functions staying queued for the main loop.
bool runPending(std::optional<std::uint64_t> limit) {
  HandOver& h = handOver();
  releaseOwed();
  const auto accepted = [&limit](const Request& r) { return limit ? r.seq < *limit : r.waiter != nullptr; };
  bool ranAny = false;
  for (;;) {
    Request* request = nullptr;
    {
      std::lock_guard lock(h.mutex);
      request = h.pending.take(accepted);
    }
    if (!request) {
      releaseOwed();
      return ranAny;
    }
    ranAny = true;
    std::exception_ptr error;
    try {
      (*request->fn)();
    } catch (...) {
      error = std::current_exception();
    }
    Request::Waiter* const waiter = request->waiter;
    if (!waiter) {
      // A posted function has no caller to receive its exception; it is
      // dropped here rather than allowed to cross the application's event loop.
      delete request;
      continue;
    }
    // Handed over, not copied: the waiting thread then holds the only
    // reference and frees the exception itself. A reference dropped here
    // after the waiter has gone on would free it from this thread through
    // a count that sanitizers cannot see (libstdc++ is not instrumented).
    waiter->error = std::move(error);
    // Read first: once the state says done, the waiter may go on, its frame
    // (request and waiter) with it.
    const unsigned word = waiter->released == &h.released[0] ? 1u : 2u;
    waiter->state.store(kDone, std::memory_order_release);
    h.releasesOwed |= word;
  }
}

}  // namespace

bool checkSynchronize() {
  HandOver& h = handOver();
  std::uint64_t limit = 0;
  {
    // What is queued from here on has the hook called again, for the next
    // call, and is the next round's.
    std::lock_guard lock(h.mutex);
    limit = h.nextSeq;
    h.wakeOutstanding = false;
    ++h.round;
  }
  return runPending(limit);
}

void serveUntil(const std::function<bool()>& done) {
  HandOver& h = handOver();
  for (;;) {
    runPending(std::nullopt);
    // Taken before the look: a signal after it makes the sleep below return.
    const std::uint32_t seen = h.serveSignal.load();
    // Outside the lock: done() may wake waiters itself.
    if (done()) return;
    {
      std::lock_guard lock(h.mutex);
      if (h.pending.any(isHandOver)) continue;
    }
    h.serveSleepers.fetch_add(1);
    futexWait(h.serveSignal, seen);
    h.serveSleepers.fetch_sub(1);
  }
}

void wakeWaiters() { signalServers(); }

}  // namespace platform
