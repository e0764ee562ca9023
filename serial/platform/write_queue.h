#pragma once
// Ordered non-blocking writes to one descriptor. The main thread posts bytes;
// whatever the descriptor does not take at once is kept, in order, and the
// reader thread writes it when the descriptor becomes writable.
#include <cstddef>
#include <mutex>
#include <string>

namespace platform {

class WriteQueue {
 public:
  // Writes what fd takes now, keeps the rest. Returns the bytes written now.
  // startedKeeping tells, decided under the queue's lock, whether this call
  // left bytes in a queue that was empty: only then must the draining thread
  // be woken to watch for writability.
  std::size_t post(int fd, const char* data, std::size_t size, bool& startedKeeping);
  // Writes as much of the kept bytes as fd takes. False when fd has failed
  // (the device is gone); the kept bytes are dropped then.
  bool drain(int fd);
  bool pending() const;
  void clear();

 private:
  // Writes from the front of the kept bytes; false on a hard error.
  bool writeKept(int fd);

  mutable std::mutex mutex_;
  std::string kept_;
  std::size_t head_ = 0;  // bytes of kept_ already written
};

}  // namespace platform
