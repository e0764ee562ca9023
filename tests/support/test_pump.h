#pragma once
// The tests' stand-in for an application's main loop: it runs the pending
// hand-overs (and posted calls) of the serial component's threads.
#include <chrono>
#include <functional>

namespace serial_test {

// Runs pending hand-overs until done() holds; false when bound passed first.
// Sleeps on the wake hook between rounds, re-checking at least every few
// milliseconds for conditions that no hand-over announces (bytes at a pty).
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(10));

// Like the component's own wait for a reader's end: runs hand-overs only,
// leaving posted calls queued for the main loop. False when bound passed first.
bool serveHandOversUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(10));

// How often the wake hook has been called. Once it has gone past a count
// taken earlier, a request queued after that moment is pending.
unsigned wakeCount();
// Waits, running nothing, until wakeCount() is above seen; false when bound
// passed first.
bool waitForWakeAfter(unsigned seen, std::chrono::milliseconds bound = std::chrono::seconds(10));

// Installs the wake hook that pumpUntil sleeps on (again, if a test replaced
// it). pumpUntil does it too; call it first in a test whose workers start
// before the first pump.
void installPumpWake();

}  // namespace serial_test
