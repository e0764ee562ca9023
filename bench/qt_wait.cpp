/*
 * Offers two bounded waits in Qt's event loop: one tests a condition between batches of events,
 * the other runs undisturbed until its time is up.
 */
#include "qt_wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace bench {

bool runQtUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
  QTimer limit;
  limit.setSingleShot(true);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  limit.start(static_cast<int>(std::max<long long>(left.count(), 0)) + 1);
  while (!done()) {
    // The timer's own timeout wakes processEvents, so the loop cannot sleep past it, and done()
    // gets a last look before this gives up.
    if (!limit.isActive()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

void runQtFor(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return;
  QTimer::singleShot(left, QCoreApplication::instance(), &QCoreApplication::quit);
  QCoreApplication::exec();
}

}  // namespace bench
