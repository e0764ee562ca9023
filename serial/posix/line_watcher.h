#pragma once
// Modem-line changes on a UART driver that supports TIOCMIWAIT. A helper
// thread sleeps in that ioctl (no CPU while the lines are quiet) and makes
// fd() readable when a line changes. Pseudo-terminals answer ENOTTY: then
// there is no watcher and no line events.
#include <atomic>
#include <functional>
#include <memory>

#include "posix/line_counts.h"

namespace platform {

// The tty's interrupt counters (TIOCGICOUNT); false where the driver has none.
bool readLineCounts(int fd, LineCounts& counts);

class LineWatcher {
 public:
  // Null when the driver has no TIOCMIWAIT/TIOCGICOUNT. Throws
  // std::system_error when the thread or its event cannot be made.
  static std::unique_ptr<LineWatcher> startFor(int portFd);
  // Watches through source (tests give a fake); stopWait is called, until
  // the thread has ended, to end a waitChange() under way.
  LineWatcher(std::unique_ptr<LineCounterSource> source, std::function<void()> stopWait);
  ~LineWatcher();
  LineWatcher(const LineWatcher&) = delete;
  LineWatcher& operator=(const LineWatcher&) = delete;

  int fd() const { return eventFd_; }  // readable after a change
  void acknowledge();                  // makes fd() unreadable again

 private:
  void run();

  std::unique_ptr<LineCounterSource> source_;
  std::function<void()> stopWait_;
  int eventFd_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> ended_{false};
};

}  // namespace platform
