#pragma once
// Modem-line changes on a UART driver that supports TIOCMIWAIT. A helper
// thread sleeps in that ioctl and makes fd() readable when a line changes.
// Pseudo-terminals answer ENOTTY: then there is no watcher and no line events.
//
// What is promised: a change that the ioctl sees is reported at once. The
// ioctl compares with the counters as they are when it begins, so a change
// between the watcher's look at the counters and that moment would wait for
// the next change; the watcher therefore looks again every kRecheckInterval
// while it waits, and such a change is reported within twice that. (If the
// system refuses the watcher a timer, it waits without that bound.)
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "posix/line_counts.h"
#include "threading/process_stamp.h"

namespace platform {

// The tty's interrupt counters (TIOCGICOUNT); false where the driver has none.
bool readLineCounts(int fd, LineCounts& counts);

class LineWatcher {
 public:
  // A wake-up of an idle watcher at this period is all the cost of the bound.
  static constexpr std::chrono::milliseconds kRecheckInterval{250};

  // Null when the driver has no TIOCMIWAIT/TIOCGICOUNT. Throws
  // std::system_error when the thread or its event cannot be made. baseline
  // gets the counters the watcher starts from: the owner compares with the
  // same reading, so a change just after it is signalled, not taken as the start.
  static std::unique_ptr<LineWatcher> startFor(int portFd, LineCounts& baseline);
  // Watches through source (tests give a fake), signalling at once if the
  // counters are no longer those of baseline; stopWait is called, until
  // the thread has ended, to end a waitChange() under way. It is called under
  // the lock that the thread takes to end, so it only ever meets a live thread.
  LineWatcher(std::unique_ptr<LineCounterSource> source, std::function<void()> stopWait, const LineCounts& baseline);
  ~LineWatcher();
  LineWatcher(const LineWatcher&) = delete;
  LineWatcher& operator=(const LineWatcher&) = delete;

  int fd() const { return eventFd_; }  // readable after a change
  void acknowledge();                  // makes fd() unreadable again

 private:
  void run();

  std::unique_ptr<LineCounterSource> source_;
  std::function<void()> stopWait_;
  LineCounts baseline_;
  int eventFd_ = -1;
  std::atomic<bool> stopping_{false};
  std::mutex endMutex_;
  bool ended_ = false;  // under endMutex_: the thread has left run() or is about to
  ProcessStamp stamp_;  // a forked child has no thread here to stop
};

}  // namespace platform
