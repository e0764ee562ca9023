#include "posix/write_queue.h"

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "retry_on_eintr.h"

namespace platform {
namespace {

// writev() takes this many blocks at once; enough to fill any tty buffer.
constexpr int kMaxBlocksPerWrite = 16;

class SystemBlocks : public BlockSource {
 public:
  char* map() override {
    void* p = mmap(nullptr, WriteQueue::kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<char*>(p);
  }
  void unmap(char* block) noexcept override { munmap(block, WriteQueue::kBlockSize); }
};

}  // namespace

// Never destroyed: a reader thread frees its port's queue as it ends, which
// for a component still open at exit is during the exit-time destructors.
BlockSource& systemBlocks() {
  static SystemBlocks* const blocks = new SystemBlocks;
  return *blocks;
}

WriteQueue::~WriteQueue() { dropAll(); }

void WriteQueue::keep(const char* data, std::size_t size) {
  if (size == 0) return;
  // First every block the bytes need, then the copy: a block that cannot be
  // had, or a deque that cannot grow, gives back what this call took and
  // leaves the queue as it was.
  const std::size_t roomInLast = blocks_.empty() ? 0 : kBlockSize - blocks_.back().size;
  const std::size_t added = size > roomInLast ? (size - roomInLast + kBlockSize - 1) / kBlockSize : 0;
  const std::size_t firstNew = blocks_.size();
  try {
    for (std::size_t i = 0; i < added; ++i) {
      char* block = source_.map();
      try {
        blocks_.push_back(Block{block, 0});
      } catch (...) {
        source_.unmap(block);
        throw;
      }
    }
  } catch (...) {
    while (blocks_.size() > firstNew) {
      source_.unmap(blocks_.back().data);
      blocks_.pop_back();
    }
    throw;
  }
  kept_ += size;
  pending_.store(true, std::memory_order_release);
  // The copy starts in the last block held before this call if it has room.
  auto block = blocks_.begin() + static_cast<std::ptrdiff_t>(roomInLast > 0 ? firstNew - 1 : firstNew);
  while (size > 0) {
    const std::size_t take = std::min(size, kBlockSize - block->size);
    std::memcpy(block->data + block->size, data, take);
    block->size += take;
    data += take;
    size -= take;
    ++block;
  }
}

void WriteQueue::dropAll() {
  for (const Block& block : blocks_) source_.unmap(block.data);
  blocks_.clear();
  head_ = 0;
  kept_ = 0;
  pending_.store(false, std::memory_order_release);
}

bool WriteQueue::writeKept(int fd) {
  while (kept_ > 0) {
    iovec parts[kMaxBlocksPerWrite];
    int count = 0;
    for (auto it = blocks_.begin(); it != blocks_.end() && count < kMaxBlocksPerWrite; ++it, ++count) {
      const std::size_t skip = count == 0 ? head_ : 0;
      parts[count] = {it->data + skip, it->size - skip};
    }
    const ssize_t n = retryOnEintr([&] {
      if (!socket_) return ::writev(fd, parts, count);
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = static_cast<std::size_t>(count);
      return ::sendmsg(fd, &message, MSG_NOSIGNAL);
    });
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) {
      dropAll();
      return false;
    }
    // Free every block whose last byte has left.
    std::size_t written = static_cast<std::size_t>(n);
    kept_ -= written;
    pending_.store(kept_ > 0, std::memory_order_release);
    while (written > 0) {
      const std::size_t left = blocks_.front().size - head_;
      if (written < left) {
        head_ += written;
        break;
      }
      written -= left;
      source_.unmap(blocks_.front().data);
      blocks_.pop_front();
      head_ = 0;
    }
  }
  return true;
}

std::size_t WriteQueue::post(int fd, const char* data, std::size_t size, bool& startedKeeping) {
  std::lock_guard lock(mutex_);
  startedKeeping = false;
  // Bytes already kept go first: writing the new ones now would reorder them.
  if (kept_ > 0) {
    try {
      keep(data, size);
    } catch (const std::bad_alloc&) {
      // This write fails; the queue is as it was.
    }
    return 0;
  }
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = retryOnEintr([&] {
      return socket_ ? ::send(fd, data + written, size - written, MSG_NOSIGNAL)
                     : ::write(fd, data + written, size - written);
    });
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      return 0;  // a hard error: nothing counts as written, nothing is kept
    }
  }
  try {
    keep(data + written, size - written);
  } catch (const std::bad_alloc&) {
    // The rest of this write is lost, as when the device refuses it; the
    // queue is empty, as it was.
  }
  startedKeeping = kept_ > 0;
  return written;
}

bool WriteQueue::drain(int fd) {
  std::lock_guard lock(mutex_);
  return writeKept(fd);
}

bool WriteQueue::pending() const { return pending_.load(std::memory_order_acquire); }

void WriteQueue::clear() {
  std::lock_guard lock(mutex_);
  dropAll();
}

std::size_t WriteQueue::keptBytes() const {
  std::lock_guard lock(mutex_);
  return kept_;
}

std::size_t WriteQueue::heldBytes() const {
  std::lock_guard lock(mutex_);
  return blocks_.size() * kBlockSize;
}

}  // namespace platform
