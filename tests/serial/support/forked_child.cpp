#include "support/forked_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace serial_test {

using namespace std::chrono_literals;

std::string ChildOutcome::describe() const {
  if (!endedInTime) return "still running after the bound";
  if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "ended with status " + std::to_string(status);
}

bool ChildOutcome::exitedWith(int code) const {
  return endedInTime && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

ChildNotes::ChildNotes() : parent_(getpid()) {
  if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
}

ChildNotes::~ChildNotes() {
  for (int fd : fds_) {
    if (fd >= 0) close(fd);
  }
}

void ChildNotes::note(char c) const {
  if (getpid() == parent_) return;
  [[maybe_unused]] auto n = write(fds_[1], &c, 1);
}

ChildOutcome ChildNotes::await(pid_t child, std::chrono::milliseconds bound) {
  ChildOutcome outcome;
  // The parent's end of the writing side goes, so the read below ends with the child.
  if (fds_[1] >= 0) {
    close(fds_[1]);
    fds_[1] = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const pid_t done = waitpid(child, &outcome.status, WNOHANG);
    if (done == child) {
      outcome.endedInTime = true;
      break;
    }
    if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      waitpid(child, &outcome.status, 0);
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  char c = 0;
  while (read(fds_[0], &c, 1) == 1) outcome.notes += c;
  return outcome;
}

namespace {

// Destroyed after the component below, which is made after it.
struct ChildEndsAfterTheComponent {
  ~ChildEndsAfterTheComponent() {
    if (getpid() != parent) _exit(0);
  }
  pid_t parent = getpid();
};

}  // namespace

std::optional<TComPort>& componentForChildExit() {
  static ChildEndsAfterTheComponent childEnd;
  static std::optional<TComPort> component;
  return component;
}

}  // namespace serial_test
