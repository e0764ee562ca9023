/*
 * Opens the port raw and non-blocking, holds the descriptor for the object's lifetime and hands it
 * to the line exchange on each request.
 */
#include "control_channel.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "raw_line.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("control channel: " + what + ": " + std::strerror(errno));  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace

ControlChannel::ControlChannel(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    fail("open " + path);
  }
  if (!setRawLine(fd_, B115200, CS8)) {
    // The destructor does not run when the constructor throws, so the descriptor is closed here;
    // close() may overwrite errno, which fail() still has to report.
    const int saved = errno;
    ::close(fd_);
    errno = saved;
    fail("set up " + path);
  }
  // Whatever a former user of the port left unread belongs to nobody now.
  ::tcflush(fd_, TCIOFLUSH);
}

ControlChannel::~ControlChannel() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

std::string ControlChannel::ask(const std::string& line, std::chrono::milliseconds bound) {
  return exchange_.ask(fd_, line, bound);
}
