#include "platform/write_queue.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

bool WriteQueue::writeKept(int fd) {
  while (head_ < kept_.size()) {
    const ssize_t n = ::write(fd, kept_.data() + head_, kept_.size() - head_);
    if (n > 0) {
      head_ += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      kept_.clear();
      head_ = 0;
      return false;
    }
  }
  if (head_ == kept_.size()) {
    kept_.clear();
    head_ = 0;
  }
  return true;
}

std::size_t WriteQueue::post(int fd, const char* data, std::size_t size, bool& startedKeeping) {
  std::lock_guard lock(mutex_);
  startedKeeping = false;
  // Bytes already kept go first: writing the new ones now would reorder them.
  const bool wasEmpty = kept_.empty();
  kept_.append(data, size);
  if (!wasEmpty) return 0;
  // A hard error dropped everything: nothing counts as written then.
  if (!writeKept(fd)) return 0;
  startedKeeping = !kept_.empty();
  return kept_.empty() ? size : head_;
}

bool WriteQueue::drain(int fd) {
  std::lock_guard lock(mutex_);
  return writeKept(fd);
}

bool WriteQueue::pending() const {
  std::lock_guard lock(mutex_);
  return !kept_.empty();
}

void WriteQueue::clear() {
  std::lock_guard lock(mutex_);
  kept_.clear();
  head_ = 0;
}

}  // namespace platform
