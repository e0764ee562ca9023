#pragma once
// Lets the serial component's reader thread hand its work to Qt's main loop.
// Only Qt Core and the component's hand_over.h: the benchmark links it too.
#include <functional>

// Runs one batch of hand-overs; the panel passes the guard that shows an
// error escaping it in the error box.
using HandOverGuard = std::function<void(const std::function<void()>& run)>;

// Installs the wake hook: a request from a worker thread posts a queued call
// that runs the pending hand-overs on the main thread, inside guard when one
// is given. Needs the application object. Only the first call installs.
void installHandOverPump(HandOverGuard guard = {});
