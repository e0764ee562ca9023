#pragma once
// Threads do not survive fork(): a child made while one ran holds a copy of
// every object that thread used, and no thread behind them. An object that
// waits for, stops or cleans up after a thread of its own notes the process
// it was made in, and in a child leaves that thread's side alone.
#include <unistd.h>

namespace platform {

class ProcessStamp {
 public:
  // Whether this runs in a child made by fork() since the stamp was made.
  bool inForkedChild() const { return getpid() != pid_; }

 private:
  pid_t pid_ = getpid();
};

}  // namespace platform
