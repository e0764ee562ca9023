#pragma once
// Bytes taken from a tty and not yet read by the owner. The storage is kept
// between reads and is never zero-filled: a chunk costs one read() into it and
// one copy out of it.
#include <cstddef>
#include <memory>
#include <string>

namespace platform {

class InputBuffer {
 public:
  // Reads what fd has waiting (until a read comes back short). False when fd
  // reports a hang-up or an error: the device is gone.
  bool fill(int fd);
  std::size_t size() const { return tail_ - head_; }
  // Moves up to count bytes out; returns how many.
  std::size_t take(void* out, std::size_t count);
  std::size_t takeInto(std::string& out, std::size_t count);
  void clear() { head_ = tail_ = 0; }

 private:
  // Makes at least `room` bytes free after tail_.
  void reserve(std::size_t room);

  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
};

}  // namespace platform
