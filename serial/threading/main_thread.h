#pragma once
// The hand-over between worker threads and the main thread.
//
// A worker calls synchronize() to run a function on the main thread and waits
// until it has returned; the main thread runs pending requests when its own
// loop calls checkSynchronize(). The application's side (the wake hook and
// checkSynchronize) is the public hand_over.h; tests may also call
// checkSynchronize() by hand.
#include <functional>

#include "hand_over.h"

namespace platform {

// The thread that loaded the library counts as the main thread.
bool isMainThread();

// Runs fn on the main thread and returns when it has returned. On the main
// thread itself fn runs at once. An exception thrown by fn is caught on the
// main thread and thrown again here, in the calling thread. Queueing the
// request allocates nothing, so it cannot fail; a wake hook that throws does
// not end the wait (hand_over.h).
void synchronize(const std::function<void()>& fn);

// Queues fn to run on the main thread and returns at once.
void post(std::function<void()> fn);

// Main thread: blocks until done() holds (re-checked whenever wakeWaiters() is
// called), running hand-overs as they come and nothing else: posted functions
// wait for the main loop. Used by the wait for a thread's end.
void serveUntil(const std::function<bool()>& done);

// Wakes serveUntil() so that it re-checks its condition. Any thread.
void wakeWaiters();

}  // namespace platform
