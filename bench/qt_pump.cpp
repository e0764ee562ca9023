/*
 * Ties the component's wake call to Qt's event loop, so that handed-over work runs in the
 * application object's thread, and runs that loop until a condition holds or time is up.
 */
#include "qt_pump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include "platform/main_thread.h"

namespace bench {

void installQtHandOverPump() {
  // As panel/hand_over_pump.cpp: the reader only posts; the loop runs the work.
  platform::setWakeMainThread([] {
    if (QCoreApplication* app = QCoreApplication::instance()) {
      QMetaObject::invokeMethod(
          app, [] { platform::checkSynchronize(); }, Qt::QueuedConnection);
    }
  });
}

bool runQtUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
  QTimer limit;
  limit.setSingleShot(true);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // The cast rounds down, so 1 is added: 2.7 ms left gives a 3 ms timer, and a deadline already
  // past gives 1 ms.
  limit.start(static_cast<int>(std::max<long long>(left.count(), 0)) + 1);
  while (!done()) {
    if (!limit.isActive()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

}  // namespace bench
