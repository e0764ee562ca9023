/*
 * Opens a pseudo-terminal pair with both ends raw and non-blocking, and moves exact byte counts
 * over such descriptors. writeAll and readExactly try the system call first and turn to waitFor
 * only when it would block or was interrupted. A transfer that returns false may already have
 * moved part of the data, and the count is not reported.
 */
#include "bench_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace bench {
namespace {

void prepare(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
}

bool waitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  while (poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  // A hang-up with input still queued reports POLLIN beside POLLHUP and counts as ready, so the
  // remaining bytes get read; POLLHUP alone gives false.
  return !(p.revents & (POLLERR | POLLNVAL)) && (p.revents & events);
}

}  // namespace

PtyPair::PtyPair() {
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    throw std::system_error(errno, std::generic_category(), "openpty");
  }
  slavePath = name;
  prepare(master);
  prepare(slave);
}

PtyPair::~PtyPair() {
  closeSlave();
  if (master >= 0) close(master);
}

void PtyPair::closeSlave() {
  if (slave >= 0) close(slave);
  // The destructor calls this again, and by then the number may belong to another descriptor.
  slave = -1;
}

bool writeAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!waitFor(fd, POLLOUT)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool readExactly(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!waitFor(fd, POLLIN)) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace bench
