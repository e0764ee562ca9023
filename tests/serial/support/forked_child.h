#pragma once
// A child made by fork() inside a test: it notes what happened through a
// pipe, one character at a time, and ends with _exit; the parent waits for
// it within a bound, so a child that hangs fails the test instead of
// stopping the suite.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "com_port.h"

namespace serial_test {

struct ChildOutcome {
  bool endedInTime = false;
  int status = 0;     // as waitpid gives it
  std::string notes;  // what the child wrote, in order
  // "exited with 0", "killed by signal 6", or "still running after the bound".
  std::string describe() const;
  bool exitedWith(int code) const;
};

class ChildNotes {
 public:
  ChildNotes();  // the pipe, close-on-exec
  ~ChildNotes();
  ChildNotes(const ChildNotes&) = delete;
  ChildNotes& operator=(const ChildNotes&) = delete;

  // In a child; nothing in the process that made the notes, so a handler
  // that fires in both processes notes only the child's calls.
  void note(char c) const;
  // In the parent: waits for child to end, killing it after bound.
  ChildOutcome await(pid_t child, std::chrono::milliseconds bound = std::chrono::seconds(5));

 private:
  int fds_[2] = {-1, -1};
  pid_t parent_;
};

// A component that outlives the tests: a child's exit() destroys it with the
// other static objects, after which the child ends at once (_exit(0)), before
// what would come after it (LeakSanitizer's check at exit hangs in a child
// forked from a process with threads). Empty until a test makes it.
std::optional<TComPort>& componentForChildExit();

}  // namespace serial_test
