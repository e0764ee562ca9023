/*
 * Bytes go straight to the descriptor while nothing is kept. Once a write would block, the rest is
 * stored in blocks and later posts only append to them, which holds the order until drain() has
 * emptied the queue. The public methods take the mutex; keep(), dropAll() and writeKept() rely on
 * their caller holding it. kept_ is the total of unsent bytes over all blocks, and head_ is the
 * offset of the first unsent byte in the front block.
 */
#include "platform/write_queue.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {
namespace {

// writev() takes this many blocks at once; enough to fill any tty buffer.
constexpr int maxBlocksPerWrite = 16;

}  // namespace

void WriteQueue::keep(const char* data, std::size_t size) {
  kept_ += size;
  while (size > 0) {
    if (blocks_.empty() || blocks_.back().size() >= BlockSize) {
      blocks_.emplace_back();
      // A short remainder reserves only its own size, not a whole block.
      blocks_.back().reserve(std::min(size, BlockSize));
    }
    std::string& last = blocks_.back();
    const std::size_t take = std::min(size, BlockSize - last.size());
    last.append(data, take);
    data += take;
    size -= take;
  }
}

void WriteQueue::dropAll() {
  blocks_.clear();
  head_ = 0;
  kept_ = 0;
}

bool WriteQueue::writeKept(int fd) {
  while (kept_ > 0) {
    iovec parts[maxBlocksPerWrite];
    int count = 0;
    for (auto it = blocks_.begin(); it != blocks_.end() && count < maxBlocksPerWrite; ++it, ++count) {
      // Only the front block can be partly sent, so only it starts at head_.
      const std::size_t skip = count == 0 ? head_ : 0;
      parts[count] = {it->data() + skip, it->size() - skip};
    }
    const ssize_t n = ::writev(fd, parts, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) {
      dropAll();
      return false;
    }
    // Free every block whose last byte has left.
    std::size_t written = static_cast<std::size_t>(n);
    kept_ -= written;
    // With blocks of 10 and 5 bytes, head_ 4 and 8 written, the front's last 6 bytes free it and
    // head_ becomes 2 in the next block.
    while (written > 0) {
      const std::size_t left = blocks_.front().size() - head_;
      if (written < left) {
        head_ += written;
        break;
      }
      written -= left;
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
    keep(data, size);
    return 0;
  }
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, data + written, size - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      return 0;  // a hard error: nothing counts as written, nothing is kept
    }
  }
  keep(data + written, size - written);
  // kept_ was 0 on reaching the direct write, so any bytes here were kept by this call.
  startedKeeping = kept_ > 0;
  return written;
}

bool WriteQueue::drain(int fd) {
  std::lock_guard lock(mutex_);
  return writeKept(fd);
}

bool WriteQueue::pending() const {
  std::lock_guard lock(mutex_);
  return kept_ > 0;
}

void WriteQueue::clear() {
  std::lock_guard lock(mutex_);
  dropAll();
}

std::size_t WriteQueue::keptBytes() const {
  std::lock_guard lock(mutex_);
  return kept_;
}

// Counts reserved capacity, so it can exceed keptBytes().
std::size_t WriteQueue::heldBytes() const {
  std::lock_guard lock(mutex_);
  std::size_t held = 0;
  for (const std::string& block : blocks_) held += block.capacity();
  return held;
}

}  // namespace platform
