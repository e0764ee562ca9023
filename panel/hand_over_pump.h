#pragma once
// Lets the serial component's reader thread hand its work to Qt's main loop.

// Installs the wake hook: a request from a worker thread posts a queued call
// that runs the pending hand-overs on the main thread. Idempotent; needs the
// application object.
void installHandOverPump();
