#include "posix/input_buffer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "retry_on_eintr.h"

namespace platform {
namespace {

// Larger than what a tty hands over in one read, so one read() drains it.
constexpr std::size_t kReadRoom = std::size_t{64} * 1024;

}  // namespace

void InputBuffer::reserve(std::size_t room) {
  if (head_ == tail_) head_ = tail_ = 0;
  if (capacity_ - tail_ >= room) return;
  const std::size_t live = tail_ - head_;
  if (capacity_ - live >= room) {
    std::memmove(data_.get(), data_.get() + head_, live);
  } else {
    const std::size_t capacity = std::max(capacity_ * 2, live + room);
    std::unique_ptr<char[]> bigger(new char[capacity]);
    if (live) std::memcpy(bigger.get(), data_.get() + head_, live);
    data_ = std::move(bigger);
    capacity_ = capacity;
  }
  head_ = 0;
  tail_ = live;
}

bool InputBuffer::fill(int fd) {
  for (;;) {
    reserve(kReadRoom);
    const std::size_t room = capacity_ - tail_;
    const ssize_t n = retryOnEintr([&] { return ::read(fd, data_.get() + tail_, room); });
    if (n > 0) {
      tail_ += static_cast<std::size_t>(n);
      // A short read took everything that was waiting.
      if (static_cast<std::size_t>(n) < room) return true;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    } else {
      return false;  // 0 with VMIN=1 is a hang-up; EIO a device gone
    }
  }
}

std::size_t InputBuffer::take(void* out, std::size_t count) {
  const std::size_t n = std::min(count, size());
  if (n) std::memcpy(out, data_.get() + head_, n);
  head_ += n;
  return n;
}

std::size_t InputBuffer::takeInto(std::string& out, std::size_t count) {
  const std::size_t n = std::min(count, size());
  out.append(data_.get() + head_, n);
  head_ += n;
  return n;
}

}  // namespace platform
