#pragma once
// A non-blocking pipe standing in for a tty's input: each write to writeEnd
// is what one read() of readEnd takes, so a piece boundary is a read boundary.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace serial_test {

struct TtyPipe {
  TtyPipe() {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    readEnd = fds[0];
    writeEnd = fds[1];
  }
  ~TtyPipe() {
    close(readEnd);
    close(writeEnd);
  }
  TtyPipe(const TtyPipe&) = delete;
  TtyPipe& operator=(const TtyPipe&) = delete;

  int readEnd = -1;
  int writeEnd = -1;
};

}  // namespace serial_test
