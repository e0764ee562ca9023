#pragma once
// Lets the serial component's reader thread hand its work to Qt's main loop.
// Only Qt Core and the component's hand_over.h: the benchmark links it too.

// Installs the wake hook: a request from a worker thread posts a queued call
// that runs the pending hand-overs on the main thread. Idempotent; needs the
// application object. Nothing escapes a run: a hand-over's exception goes back
// to the thread that handed it over, and the hand-over drops a posted one.
void installHandOverPump();
