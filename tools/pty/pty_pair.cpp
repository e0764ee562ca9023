#include "pty_pair.h"

#include "retry_on_eintr.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace tavlo::pty {
namespace {

using Clock = std::chrono::steady_clock;

void closeFd(int& fd) {
  // Linux releases the descriptor even when close reports EINTR; retrying
  // could close a descriptor that another open just reused.
  if (fd >= 0) ::close(fd);
  fd = -1;
}

[[noreturn]] void throwErrno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// Waits until `events` are ready on fd. False once the deadline has passed,
// or when the descriptor reports only a hang-up or an error: retrying then
// would spin until the deadline.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  pollfd p{fd, events, 0};
  while (true) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int rc = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
    if (rc > 0) return (p.revents & events) != 0;
    if (rc == 0 || errno != EINTR) return false;
  }
}

// Reads up to `size` bytes, waiting until the deadline; returns how many came.
std::size_t readUntil(int fd, char* data, std::size_t size, Clock::time_point deadline) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = platform::retryOnEintr([&] { return ::read(fd, data + got, size - got); });
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      if (!waitFor(fd, POLLIN, deadline)) break;
    } else {
      break;  // 0: hung up; EIO: no one holds the other side
    }
  }
  return got;
}

}  // namespace

int makeRawAndNonBlocking(int fd) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) return errno;
  ::cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (platform::retryOnEintr([&] { return ::tcsetattr(fd, TCSANOW, &settings); }) != 0) return errno;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return errno;
  return 0;
}

PtyPair::PtyPair() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) throwErrno(errno, "posix_openpt");
  char name[PATH_MAX];
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0) {
    const int saved = errno;
    closeFd(master_);
    throwErrno(saved, "preparing the pseudo-terminal");
  }
  slavePath_ = name;

  slave_ = platform::retryOnEintr([&] { return ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC); });
  if (slave_ < 0) {
    const int saved = errno;
    closeFd(master_);
    throwErrno(saved, "opening " + slavePath_);
  }

  // Raw, so that no echo and no line editing holds bytes back until a newline.
  for (int fd : {slave_, master_}) {
    if (const int error = makeRawAndNonBlocking(fd); error != 0) {
      closeFd(slave_);
      closeFd(master_);
      throwErrno(error, "setting up " + slavePath_);
    }
  }
}

PtyPair::~PtyPair() {
  hangUp();
  closeFd(slave_);
}

void PtyPair::hangUp() { closeFd(master_); }

bool PtyPair::writeAll(std::string_view bytes, std::chrono::milliseconds bound) {
  return pty::writeAll(master_, bytes.data(), bytes.size(), bound);
}

std::string PtyPair::readExactly(std::size_t count, std::chrono::milliseconds bound) {
  std::string got(count, '\0');
  got.resize(readUntil(master_, got.data(), count, Clock::now() + bound));
  return got;
}

std::string PtyPair::readAvailable() {
  std::string got;
  char buffer[4096];
  while (true) {
    const ssize_t n = platform::retryOnEintr([&] { return ::read(master_, buffer, sizeof buffer); });
    if (n <= 0) return got;  // EAGAIN: nothing more waits
    got.append(buffer, static_cast<std::size_t>(n));
  }
}

bool writeAll(int fd, const void* data, std::size_t size, std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = platform::retryOnEintr([&] { return ::write(fd, bytes, size); });
    if (n > 0) {
      bytes += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      if (!waitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool readExactly(int fd, void* data, std::size_t size, std::chrono::milliseconds bound) {
  return readUntil(fd, static_cast<char*>(data), size, Clock::now() + bound) == size;
}

}  // namespace tavlo::pty
