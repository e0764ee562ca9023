#include "control_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "raw_line.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("control channel: " + what + ": " + std::strerror(errno));  // NOLINT(concurrency-mt-unsafe)
}

// Milliseconds left until deadline, for poll(); 0 once it has passed.
int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for events on fd until deadline; false when the deadline came first.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, msLeft(deadline));
    if (n > 0) {
      return true;
    }
    if (n == 0) {
      return false;
    }
    if (errno != EINTR) {
      fail("poll");
    }
  }
}

}  // namespace

ControlChannel::ControlChannel(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    fail("open " + path);
  }
  if (!setRawLine(fd_, B115200, CS8)) {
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
  const Clock::time_point deadline = Clock::now() + bound;
  const std::string request = line + "\n";
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::write(fd_, request.data() + sent, request.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      fail("write");
    }
    if (!waitFor(fd_, POLLOUT, deadline)) {
      throw std::runtime_error("control channel: no room to send \"" + line + "\" within the bound");
    }
  }
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string answer = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return answer;
    }
    if (!waitFor(fd_, POLLIN, deadline)) {
      throw std::runtime_error("control channel: no answer to \"" + line + "\" within the bound (got \"" + pending_ +
                               "\")");
    }
    char buf[256];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
      pending_.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      throw std::runtime_error("control channel: hung up");
    } else if (errno != EAGAIN && errno != EINTR) {
      fail("read");
    }
  }
}
