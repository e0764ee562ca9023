#include "net/tcp_connect.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform::net {
namespace {

using Clock = std::chrono::steady_clock;

struct AddressList {
  addrinfo* first = nullptr;
  ~AddressList() {
    if (first) freeaddrinfo(first);
  }
};

// One lookup, shared by the caller and the thread that makes it: a caller
// that stops waiting leaves the result to the thread, which frees it.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool abandoned = false;
  int code = 0;
  addrinfo* result = nullptr;
};

addrinfo hintsFor(int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // No AI_ADDRCONFIG: it would refuse ::1 on a machine whose only IPv6 is loopback.
  hints.ai_flags = flags | AI_NUMERICSERV;
  return hints;
}

// An address written as one takes no lookup; a name goes to the resolver on a
// thread of its own, since getaddrinfo has no timeout that covers every
// source (DNS, mDNS, NSS modules) and may block for tens of seconds.
int resolve(const NetworkAddress& address, Clock::time_point deadline, AddressList& list) {
  const addrinfo numeric = hintsFor(AI_NUMERICHOST);
  const int code = getaddrinfo(address.host.c_str(), address.port.c_str(), &numeric, &list.first);
  if (code != EAI_NONAME) return code;
  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([lookup, host = address.host, port = address.port] {
      const addrinfo hints = hintsFor(0);
      addrinfo* result = nullptr;
      const int code = getaddrinfo(host.c_str(), port.c_str(), &hints, &result);
      const std::lock_guard lock(lookup->mutex);
      if (lookup->abandoned) {
        if (result) freeaddrinfo(result);
        return;
      }
      lookup->code = code;
      lookup->result = result;
      lookup->finished = true;
      lookup->done.notify_one();
    }).detach();
  } catch (const std::system_error&) {
    return EAI_AGAIN;  // no thread to be had now
  }
  std::unique_lock lock(lookup->mutex);
  if (!lookup->done.wait_until(lock, deadline, [&] { return lookup->finished; })) {
    lookup->abandoned = true;
    return EAI_AGAIN;
  }
  list.first = lookup->result;
  return lookup->code;
}

void setOption(int fd, int level, int name, int value) {
  // Each is an improvement only: a system without it still connects.
  (void)setsockopt(fd, level, name, &value, sizeof value);
}

void tune(int fd) {
  setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, 10);
  setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, 5);
  setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, 2);
  setOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT,
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kDeadPeerWithin).count()));
}

// Connects to one address by the deadline; the socket, or -1 with error set.
int connectTo(const addrinfo& to, Clock::time_point deadline, int& error) {
  const int fd = socket(to.ai_family, to.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, to.ai_protocol);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (connect(fd, to.ai_addr, to.ai_addrlen) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) {
      error = errno;
      close(fd);
      return -1;
    }
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        error = ETIMEDOUT;
        close(fd);
        return -1;
      }
      pollfd wait{fd, POLLOUT, 0};
      const int ready = poll(&wait, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno != EINTR) {
        error = errno;
        close(fd);
        return -1;
      }
      if (ready > 0) break;
    }
    int result = 0;
    socklen_t size = sizeof result;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size) != 0) result = errno;
    if (result != 0) {
      error = result;
      close(fd);
      return -1;
    }
  }
  tune(fd);
  return fd;
}

}  // namespace

int connectWithin(const NetworkAddress& address, Clock::time_point deadline, int& error) {
  AddressList list;
  const int code = resolve(address, deadline, list);
  if (code != 0) {
    error = code == EAI_SYSTEM ? errno : code;
    return -1;
  }
  // Every address the name has, in the resolver's order, until one answers.
  error = EHOSTUNREACH;
  for (const addrinfo* to = list.first; to; to = to->ai_next) {
    const int fd = connectTo(*to, deadline, error);
    if (fd >= 0) return fd;
    if (error == ETIMEDOUT) break;
  }
  return -1;
}

}  // namespace platform::net
