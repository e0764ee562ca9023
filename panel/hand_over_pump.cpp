#include "hand_over_pump.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "hand_over.h"

namespace {

// Set once, on the main thread, before any reader runs; read there only.
HandOverGuard& installedGuard() {
  static HandOverGuard guard;
  return guard;
}

void runHandOvers() {
  if (installedGuard())
    installedGuard()([] { platform::checkSynchronize(); });
  else
    platform::checkSynchronize();
}

}  // namespace

void installHandOverPump(HandOverGuard guard) {
  static bool installed = false;
  if (installed) return;
  installed = true;
  installedGuard() = std::move(guard);
  // Called on the reader thread: only posts, never blocks or runs the work.
  platform::setWakeMainThread([] {
    if (QCoreApplication* app = QCoreApplication::instance()) {
      QMetaObject::invokeMethod(
          app, [] { runHandOvers(); }, Qt::QueuedConnection);
    }
  });
}
