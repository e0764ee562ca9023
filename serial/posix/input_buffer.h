#pragma once
// Bytes taken from a tty and not yet read by the owner. The storage is kept
// between reads and is never zero-filled: a chunk costs one read() into it and
// one copy out of it.
//
// Where the tty marks its input (PARMRK, see termios2_line.cpp), the marks
// are taken out here, also when one is split between two reads: a data byte
// 0xff comes as ff ff, and a byte with a condition the line discipline reports
// as ff 00 c (a break, c 0) comes as c alone.
#include <cstddef>
#include <memory>
#include <string>

namespace platform {

class InputBuffer {
 public:
  // marked: whether the tty marks what it hands over.
  explicit InputBuffer(bool marked) : marked_(marked) {}

  // Reads what fd has waiting (until a read comes back short). False when fd
  // reports a hang-up or an error: the device is gone.
  bool fill(int fd);
  std::size_t size() const { return tail_ - head_; }
  // Moves up to count bytes out; returns how many.
  std::size_t take(void* out, std::size_t count);
  std::size_t takeInto(std::string& out, std::size_t count);
  // The storage held, for the tests of its growth.
  std::size_t capacity() const { return capacity_; }
  void clear() {
    head_ = tail_ = 0;
    mark_ = Mark::None;
  }

 private:
  // Makes room after tail_ for the next read.
  void makeRoom();
  // Takes the marks out of the count bytes just read at from, in place;
  // returns how many bytes stay.
  std::size_t unmark(char* from, std::size_t count);

  // Where the last read ended inside a mark: after its ff, or after ff 00.
  enum class Mark : unsigned char { None, AfterEscape, AfterFlag };
  const bool marked_;
  Mark mark_ = Mark::None;

  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
};

}  // namespace platform
