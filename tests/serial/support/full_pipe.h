#pragma once
// A non-blocking pipe that is full: whatever a write queue posts to it from
// the start is kept. Unlike a pseudo-terminal, a pipe takes exactly what its
// writes report, so a test knows every byte that went in.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "posix/write_queue.h"

namespace serial_test {

class FullPipe {
 public:
  FullPipe() {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    read_ = fds[0];
    write_ = fds[1];
    const char byte = 0;
    while (::write(write_, &byte, 1) == 1) ++filled_;
  }
  ~FullPipe() {
    close(read_);
    close(write_);
  }
  FullPipe(const FullPipe&) = delete;
  FullPipe& operator=(const FullPipe&) = delete;

  int writeEnd() const { return write_; }

  // Reads the filling, then what the queue writes as the pipe drains, until
  // count bytes of the queue's have come; false if a drain failed or the bound passed.
  bool drainInto(platform::WriteQueue& queue, std::size_t count, std::string& arrived) {
    std::string all;
    char buffer[65536];
    for (int round = 0; round < 100000 && all.size() < filled_ + count; ++round) {
      pollfd p{read_, POLLIN, 0};
      if (poll(&p, 1, 100) < 0) return false;
      ssize_t n = 0;
      while ((n = ::read(read_, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(n));
      if (!queue.drain(write_)) return false;
    }
    if (all.size() != filled_ + count || all.find_first_not_of('\0') < filled_) return false;
    arrived = all.substr(filled_);
    return true;
  }

 private:
  int read_ = -1;
  int write_ = -1;
  std::size_t filled_ = 0;
};

}  // namespace serial_test
