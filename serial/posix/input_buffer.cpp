#include "posix/input_buffer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "retry_on_eintr.h"

namespace platform {
namespace {

// The storage a buffer starts with: larger than what a tty hands over in one
// read, so one read() drains it.
constexpr std::size_t kReadRoom = std::size_t{64} * 1024;
// A read goes into what is free behind the bytes still waiting, as long as
// that is at least this much: a few bytes left for the next report never
// make the storage grow. (A smaller read only takes another one; fill reads
// until the tty is empty.)
constexpr std::size_t kLeastReadRoom = std::size_t{4} * 1024;

}  // namespace

void InputBuffer::makeRoom() {
  if (head_ == tail_) head_ = tail_ = 0;
  if (capacity_ >= kReadRoom && capacity_ - tail_ >= kLeastReadRoom) return;
  const std::size_t live = tail_ - head_;
  if (capacity_ >= kReadRoom && capacity_ - live >= kLeastReadRoom) {
    std::memmove(data_.get(), data_.get() + head_, live);
  } else {
    const std::size_t capacity = std::max({kReadRoom, capacity_ * 2, live + kReadRoom});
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
    makeRoom();
    const std::size_t room = capacity_ - tail_;
    const ssize_t n = retryOnEintr([&] { return ::read(fd, data_.get() + tail_, room); });
    if (n > 0) {
      tail_ += marked_ ? unmark(data_.get() + tail_, static_cast<std::size_t>(n)) : static_cast<std::size_t>(n);
      // A short read took everything that was waiting.
      if (static_cast<std::size_t>(n) < room) return true;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    } else {
      return false;  // 0 with VMIN=1 is a hang-up; EIO a device gone
    }
  }
}

std::size_t InputBuffer::unmark(char* from, std::size_t count) {
  constexpr unsigned char kEscape = 0xff;
  const char* in = from;
  const char* const end = from + count;
  char* out = from;
  while (in < end) {
    if (mark_ == Mark::None) {
      // Most reads hold no mark at all: found with memchr, moved only after one.
      const void* found = std::memchr(in, kEscape, static_cast<std::size_t>(end - in));
      const char* plainEnd = found ? static_cast<const char*>(found) : end;
      const std::size_t plain = static_cast<std::size_t>(plainEnd - in);
      if (out != in) std::memmove(out, in, plain);
      out += plain;
      in = plainEnd;
      if (in == end) break;
      ++in;
      mark_ = Mark::AfterEscape;
    } else if (mark_ == Mark::AfterEscape) {
      // ff ff is the data byte 0xff; ff 00 flags the byte that follows.
      const char c = *in++;
      if (c == 0) {
        mark_ = Mark::AfterFlag;
      } else {
        *out++ = c;
        mark_ = Mark::None;
      }
    } else {
      *out++ = *in++;
      mark_ = Mark::None;
    }
  }
  return static_cast<std::size_t>(out - from);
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
