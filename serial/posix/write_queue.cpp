#include "posix/write_queue.h"

#include <sys/mman.h>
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

char* mapBlock() {
  void* p = mmap(nullptr, WriteQueue::kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return static_cast<char*>(p);
}

void unmapBlock(char* data) { munmap(data, WriteQueue::kBlockSize); }

}  // namespace

WriteQueue::~WriteQueue() { dropAll(); }

void WriteQueue::keep(const char* data, std::size_t size) {
  kept_ += size;
  pending_.store(kept_ > 0, std::memory_order_release);
  while (size > 0) {
    if (blocks_.empty() || blocks_.back().size == kBlockSize) blocks_.push_back(Block{mapBlock(), 0});
    Block& last = blocks_.back();
    const std::size_t take = std::min(size, kBlockSize - last.size);
    std::memcpy(last.data + last.size, data, take);
    last.size += take;
    data += take;
    size -= take;
  }
}

void WriteQueue::dropAll() {
  for (const Block& block : blocks_) unmapBlock(block.data);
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
    const ssize_t n = retryOnEintr([&] { return ::writev(fd, parts, count); });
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
      unmapBlock(blocks_.front().data);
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
    const ssize_t n = retryOnEintr([&] { return ::write(fd, data + written, size - written); });
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      return 0;  // a hard error: nothing counts as written, nothing is kept
    }
  }
  keep(data + written, size - written);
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
