#pragma once
// A bounded wait in Qt's event loop, as the panel runs it: the component's
// hand-overs arrive there as queued calls (panel/hand_over_pump.h), and
// QSerialPort's notifiers run in the same loop.
#include <chrono>
#include <functional>

namespace bench {

// Runs Qt's event loop, sleeping while there is nothing to do, until done()
// holds (checked after each batch of events) or the deadline passes.
bool runQtUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline);

// Runs Qt's event loop as an application does, QCoreApplication::exec(), until
// a single-shot timer quits it at the deadline. Nothing is checked between
// events, so this is the loop to measure a receiver's cost in.
void runQtFor(std::chrono::steady_clock::time_point deadline);

}  // namespace bench
