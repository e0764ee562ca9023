#pragma once
// Modem-line changes on a UART driver that supports TIOCMIWAIT. A helper
// thread sleeps in that ioctl (no CPU while the lines are quiet) and makes
// fd() readable when a line changes. Pseudo-terminals answer ENOTTY: then
// there is no watcher and no line events.
#include <atomic>
#include <memory>
#include <thread>

namespace platform {

class LineWatcher {
 public:
  // Null when the driver has no TIOCMIWAIT/TIOCGICOUNT.
  static std::unique_ptr<LineWatcher> startFor(int portFd);
  ~LineWatcher();
  LineWatcher(const LineWatcher&) = delete;
  LineWatcher& operator=(const LineWatcher&) = delete;

  int fd() const { return eventFd_; }  // readable after a change
  void acknowledge();                  // makes fd() unreadable again

 private:
  LineWatcher(int portFd, int eventFd);
  void run();

  int portFd_;
  int eventFd_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

}  // namespace platform
