#pragma once
// Ordered non-blocking writes to one descriptor. The main thread posts bytes;
// whatever the descriptor does not take at once is kept, in order, and the
// reader thread writes it when the descriptor becomes writable.
//
// Kept bytes sit in blocks of fixed size mapped from the system: a post copies
// only its own bytes (never what is already queued), and each block goes back
// to the system as soon as its last byte has left, so the queue holds about
// what has not been written yet (heap blocks could stay with the allocator).
//
// A post whose bytes cannot all be kept (no memory for a block) keeps none of
// them and leaves the queue exactly as it was: that write fails, silently as
// every failed write does, and the queue goes on with the next post.
//
// On a socket the writes never raise SIGPIPE: a peer that has gone is a
// failed write, as a tty's hang-up is.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace platform {

// Where the queue's blocks come from: anonymous mappings of the system, or a
// test's stand-in that fails on demand.
class BlockSource {
 public:
  virtual ~BlockSource() = default;
  // A block of WriteQueue::kBlockSize bytes; throws std::bad_alloc when none can be had.
  virtual char* map() = 0;
  virtual void unmap(char* block) noexcept = 0;
};

BlockSource& systemBlocks();

enum class Descriptor : std::uint8_t { Tty, Socket };

class WriteQueue {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

  explicit WriteQueue(BlockSource& blocks = systemBlocks(), Descriptor kind = Descriptor::Tty)
      : source_(blocks), socket_(kind == Descriptor::Socket) {}
  explicit WriteQueue(Descriptor kind) : WriteQueue(systemBlocks(), kind) {}
  ~WriteQueue();
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;

  // Writes what fd takes now, keeps the rest. Returns the bytes written now;
  // bytes that could not be kept are dropped (see above). Never throws.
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
  // Keeps all of data or, when a block cannot be had, nothing (and throws).
  void keep(const char* data, std::size_t size);
  // Writes from the front of the kept bytes; false on a hard error.
  bool writeKept(int fd);
  void dropAll();

  struct Block {
    char* data;
    std::size_t size;  // bytes filled, up to kBlockSize
  };

  BlockSource& source_;
  const bool socket_;
  mutable std::mutex mutex_;
  std::deque<Block> blocks_;
  std::size_t head_ = 0;  // bytes of the front block already written
  std::size_t kept_ = 0;  // bytes kept, not yet written
  // Whether kept_ > 0, for the reader's every pass without the lock.
  std::atomic<bool> pending_{false};
};

}  // namespace platform
