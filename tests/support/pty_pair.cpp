#include "pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

void makeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

PtyPair::PtyPair() {
  char name[256] = {};
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
    throw std::system_error(errno, std::generic_category(), "openpty");
  }
  slavePath_ = name;
  makeRaw(master_);
  makeRaw(slave_);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

PtyPair::~PtyPair() {
  hangUp();
  if (slave_ >= 0) close(slave_);
}

void PtyPair::hangUp() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

bool PtyPair::writeAll(std::string_view bytes, std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{master_, POLLOUT, 0};
      if (poll(&p, 1, msLeft(deadline)) == 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

std::string PtyPair::readExactly(std::size_t count, std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  std::string got;
  char buffer[65536];
  while (got.size() < count) {
    const std::size_t want = std::min(sizeof buffer, count - got.size());
    const ssize_t n = ::read(master_, buffer, want);
    if (n > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, msLeft(deadline)) == 0) break;
    } else {
      break;
    }
  }
  return got;
}

std::string PtyPair::readAvailable() {
  std::string got;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0)
      got.append(buffer, static_cast<std::size_t>(n));
    else if (n < 0 && errno == EINTR)
      continue;
    else
      return got;  // EAGAIN: nothing more waits
  }
}

}  // namespace test_support
