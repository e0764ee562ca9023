#include "posix/stop_event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "retry_on_eintr.h"

namespace platform {

StopEvent::StopEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

StopEvent::~StopEvent() { close(fd_); }

void StopEvent::set() {
  // The flag first: a waiter that drains the counter and then asks isSet()
  // sees the stop.
  std::lock_guard lock(mutex_);
  set_ = true;
  wake();
}

void StopEvent::wake() {
  const std::uint64_t one = 1;
  retryOnEintr([&] { return write(fd_, &one, sizeof one); });
}

void StopEvent::drain() {
  std::uint64_t count = 0;
  retryOnEintr([&] { return read(fd_, &count, sizeof count); });
}

bool StopEvent::isSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

}  // namespace platform
