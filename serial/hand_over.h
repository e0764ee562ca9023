#pragma once
// What an application's main loop does for the serial component.
//
// A port's reader thread hands its work (reading the port, firing the
// component's events) over to the main thread and waits there until it has
// run. The library owns no event loop, so the application's loop runs it:
//
// 1. On the main thread, before opening a port, install a wake hook. It is
//    called, from any thread, when work becomes pending and the loop has not
//    been asked since its last checkSynchronize() began: once per round of
//    the loop, not once per piece of work. It must not block and must not
//    run the work itself: it only makes the main loop come round soon (it
//    posts an event to the loop, or writes to a descriptor that the loop
//    polls). It should not throw, but may: its exception is
//    dropped and the work stays queued. A reader whose hand-over found the
//    hook failing calls it again every 20 ms until it returns normally or
//    the work has run; so does a reader whose hand-over came while the hook
//    was being called for other work, in a call that then threw. A hook that
//    fails for a while delays the work but loses none; other queued work
//    (a posted call) waits for the next checkSynchronize().
// 2. When the loop comes round for it, call checkSynchronize() on the main
//    thread: it runs the work that was pending when it was called, oldest
//    first, and returns. Work queued meanwhile, also by that work, waits for
//    the next call, for which the hook is called again: however busy the
//    ports, the loop gets back to its own events after each call. An
//    exception thrown by that work does not come out of it.
//
// A child made by fork() gets none of the parent's reader threads: their
// queued hand-overs are dropped there, never run.
//
// The main thread is the one that started the program (the library takes it
// during static initialisation). TComPort::Close runs the hand-overs it waits
// for by itself.
#include <functional>

namespace platform {

// Installs wake (an empty one removes it). Main thread, before any reader runs.
void setWakeMainThread(std::function<void()> wake);

// Main thread: runs the requests pending when it was called, oldest first.
// Returns whether any ran.
bool checkSynchronize();

}  // namespace platform
