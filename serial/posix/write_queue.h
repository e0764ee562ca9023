#pragma once
// Ordered non-blocking writes to one descriptor. The main thread posts bytes;
// whatever the descriptor does not take at once is kept, in order, and the
// reader thread writes it when the descriptor becomes writable.
//
// Kept bytes sit in blocks of fixed size mapped from the system: a post copies
// only its own bytes (never what is already queued), and each block goes back
// to the system as soon as its last byte has left, so the queue holds about
// what has not been written yet (heap blocks could stay with the allocator).
#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>

namespace platform {

class WriteQueue {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

  WriteQueue() = default;
  ~WriteQueue();
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;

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
  // Bytes kept and not yet written, and the storage the queue holds for them.
  std::size_t keptBytes() const;
  std::size_t heldBytes() const;

 private:
  void keep(const char* data, std::size_t size);
  // Writes from the front of the kept bytes; false on a hard error.
  bool writeKept(int fd);
  void dropAll();

  struct Block {
    char* data;
    std::size_t size;  // bytes filled, up to kBlockSize
  };

  mutable std::mutex mutex_;
  std::deque<Block> blocks_;
  std::size_t head_ = 0;  // bytes of the front block already written
  std::size_t kept_ = 0;  // bytes kept, not yet written
  // Whether kept_ > 0, for the reader's every pass without the lock.
  std::atomic<bool> pending_{false};
};

}  // namespace platform
