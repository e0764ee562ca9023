#include "line_exchange.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline, for poll(); 0 once it has passed.
int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// A socket's peer gone would raise SIGPIPE on write(); send() can say not to.
// A serial port is no socket.
ssize_t writeSome(int fd, const char* data, std::size_t size) {
  const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
  return n < 0 && errno == ENOTSOCK ? ::write(fd, data, size) : n;
}

}  // namespace

std::string LineExchange::ask(int fd, const std::string& line, std::chrono::milliseconds bound) {
  const auto fail = [&](const std::string& what) {
    return std::runtime_error(who_ + ": " + what + ": " + std::strerror(errno));  // NOLINT(concurrency-mt-unsafe)
  };
  const Clock::time_point deadline = Clock::now() + bound;
  // Waits for events on fd until the deadline; false when the deadline came first.
  const auto waitFor = [&](short events) {
    for (;;) {
      pollfd p{fd, events, 0};
      const int n = ::poll(&p, 1, msLeft(deadline));
      if (n > 0) return true;
      if (n == 0) return false;
      if (errno != EINTR) throw fail("poll");
    }
  };

  const std::string request = line + "\n";
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = writeSome(fd, request.data() + sent, request.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) throw fail("send \"" + line + "\"");
    if (!waitFor(POLLOUT)) throw std::runtime_error(who_ + ": no room to send \"" + line + "\" within the bound");
  }
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string answer = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return answer;
    }
    if (!waitFor(POLLIN)) {
      throw std::runtime_error(who_ + ": no answer to \"" + line + "\" within the bound (got \"" + pending_ + "\")");
    }
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      pending_.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      throw std::runtime_error(who_ + ": hung up");
    } else if (errno != EAGAIN && errno != EINTR) {
      throw fail("read");
    }
  }
}
