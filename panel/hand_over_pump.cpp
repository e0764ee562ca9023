#include "hand_over_pump.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "hand_over.h"

void installHandOverPump() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Called on the reader thread: only posts, never blocks or runs the work.
  platform::setWakeMainThread([] {
    if (QCoreApplication* app = QCoreApplication::instance()) {
      const auto check = [] { platform::checkSynchronize(); };
      QMetaObject::invokeMethod(app, check, Qt::QueuedConnection);
    }
  });
}
