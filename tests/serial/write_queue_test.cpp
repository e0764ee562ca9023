// The write queue on a pseudo-terminal whose far side reads slowly: order,
// and memory that goes as the bytes leave; and on a socket whose peer went.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "posix/write_queue.h"
#include "pty_pair.h"
#include "support/full_pipe.h"

namespace {

using platform::WriteQueue;

std::string pattern(std::size_t size, std::size_t start) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((start + i) * 7 % 251);
  return s;
}

class WriteQueueTest : public ::testing::Test {
 protected:
  // The device reads what has arrived; the queue writes what the tty takes
  // again. Stops once `until` holds; false if the bound passed first.
  template <class Done>
  bool pumpLine(Done until, std::string& arrived) {
    for (int round = 0; round < 100000 && !until(); ++round) {
      pollfd p{pty.master(), POLLIN, 0};
      if (poll(&p, 1, 100) < 0) return false;
      arrived += pty.readAvailable();
      if (!queue.drain(fd)) return false;
    }
    return until();
  }

  tavlo::pty::PtyPair pty;
  const int fd = pty.slave();  // non-blocking, as the component opens a port
  WriteQueue queue;
};

TEST_F(WriteQueueTest, KeptBytesLeaveInOrderAcrossPostsOfEverySize) {
  std::string sent;
  bool startedKeeping = false;
  std::size_t writtenAtOnce = 0;
  for (std::size_t size : {std::size_t{1}, std::size_t{3000}, std::size_t{200000}, std::size_t{5},
                           WriteQueue::kBlockSize, WriteQueue::kBlockSize + 1, std::size_t{70000}}) {
    const std::string part = pattern(size, sent.size());
    writtenAtOnce += queue.post(fd, part.data(), part.size(), startedKeeping);
    sent += part;
  }
  EXPECT_LT(writtenAtOnce, sent.size());  // the tty filled up: the rest was kept
  EXPECT_EQ(queue.keptBytes(), sent.size() - writtenAtOnce);
  std::string arrived;
  ASSERT_TRUE(pumpLine([&] { return arrived.size() >= sent.size(); }, arrived));
  EXPECT_TRUE(arrived == sent);
  EXPECT_FALSE(queue.pending());
  EXPECT_EQ(queue.heldBytes(), 0u);
}

// A large backlog: storage is released block by block as the device reads,
// not only when the queue has emptied.
TEST_F(WriteQueueTest, StorageShrinksAsBytesLeave) {
  const std::string big = pattern(4 * 1024 * 1024, 0);
  bool startedKeeping = false;
  queue.post(fd, big.data(), big.size(), startedKeeping);
  EXPECT_TRUE(startedKeeping);
  const std::size_t keptAtFirst = queue.keptBytes();
  EXPECT_LE(queue.heldBytes(), keptAtFirst + WriteQueue::kBlockSize);

  std::string arrived;
  ASSERT_TRUE(pumpLine([&] { return queue.keptBytes() < keptAtFirst / 2; }, arrived));
  EXPECT_TRUE(queue.pending());
  // At most the sent part of the front block and the free part of the last.
  EXPECT_LE(queue.heldBytes(), queue.keptBytes() + 2 * WriteQueue::kBlockSize);
  ASSERT_TRUE(pumpLine([&] { return arrived.size() >= big.size(); }, arrived));
  EXPECT_TRUE(arrived == big);
  EXPECT_EQ(queue.heldBytes(), 0u);
}

// Posting behind a backlog copies only the new bytes: the queue never grows
// one contiguous copy of everything (its blocks stay bounded).
TEST_F(WriteQueueTest, PostBehindBacklogKeepsBlocksBounded) {
  const std::string big = pattern(3 * WriteQueue::kBlockSize, 0);
  bool startedKeeping = false;
  queue.post(fd, big.data(), big.size(), startedKeeping);
  const std::size_t heldBefore = queue.heldBytes();
  EXPECT_EQ(queue.post(fd, "abcd", 4, startedKeeping), 0u);
  EXPECT_FALSE(startedKeeping);  // the queue was not empty
  EXPECT_LE(queue.heldBytes(), heldBefore + WriteQueue::kBlockSize);
  std::string arrived;
  ASSERT_TRUE(pumpLine([&] { return arrived.size() >= big.size() + 4; }, arrived));
  EXPECT_TRUE(arrived == big + "abcd");
}

// Blocks from the heap, counted, where a chosen map fails as an exhausted
// system's would.
class FailingBlocks : public platform::BlockSource {
 public:
  char* map() override {
    if (failIn_ > 0 && --failIn_ == 0) throw std::bad_alloc();
    ++live_;
    return new char[WriteQueue::kBlockSize];
  }
  void unmap(char* block) noexcept override {
    --live_;
    delete[] block;
  }
  void failMap(int nth) { failIn_ = nth; }  // the nth map from now fails
  int live() const { return live_; }

 private:
  int failIn_ = 0;
  int live_ = 0;
};

struct FailedKeep {
  const char* name;
  std::size_t backlog;  // kept before the failing post
  std::size_t size;     // the failing post
  int failingMap;       // which of its maps fails
};

class WriteQueueNoMemoryTest : public ::testing::TestWithParam<FailedKeep> {
 protected:
  serial_test::FullPipe pipe;  // full: everything posted is kept
  FailingBlocks blocks;
  WriteQueue queue{blocks};
};

// A post whose bytes cannot all be kept leaves the queue exactly as it was:
// it keeps nothing of them, holds no block for them, and goes on: the kept
// bytes before it and a post after it arrive in order, and the descriptor is
// never taken for a device that has gone.
TEST_P(WriteQueueNoMemoryTest, FailedPostLeavesQueueAsItWas) {
  const int fd = pipe.writeEnd();
  bool startedKeeping = false;
  const std::string backlog = pattern(GetParam().backlog, 1);
  queue.post(fd, backlog.data(), backlog.size(), startedKeeping);
  const std::size_t kept = queue.keptBytes();
  const std::size_t held = queue.heldBytes();
  const int live = blocks.live();

  const std::string lost = pattern(GetParam().size, 2);
  blocks.failMap(GetParam().failingMap);
  std::size_t written = 1;
  EXPECT_NO_THROW(written = queue.post(fd, lost.data(), lost.size(), startedKeeping));
  EXPECT_EQ(written, 0u);
  EXPECT_FALSE(startedKeeping);
  EXPECT_EQ(queue.keptBytes(), kept);
  EXPECT_EQ(queue.heldBytes(), held);
  EXPECT_EQ(blocks.live(), live);
  EXPECT_EQ(queue.pending(), kept > 0);

  const std::string after = pattern(3 * WriteQueue::kBlockSize / 2, 3);
  queue.post(fd, after.data(), after.size(), startedKeeping);
  std::string arrived;
  ASSERT_TRUE(pipe.drainInto(queue, backlog.size() + after.size(), arrived));
  EXPECT_TRUE(arrived == backlog + after);
  EXPECT_EQ(blocks.live(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keeps, WriteQueueNoMemoryTest,
                         ::testing::Values(FailedKeep{"empty_queue_first_block", 0, 5, 1},
                                           FailedKeep{"empty_queue_third_block", 0, 2 * WriteQueue::kBlockSize + 5, 3},
                                           FailedKeep{"behind_backlog_first_new_block", WriteQueue::kBlockSize / 2,
                                                      WriteQueue::kBlockSize, 1},
                                           FailedKeep{"behind_backlog_second_new_block", WriteQueue::kBlockSize / 2,
                                                      3 * WriteQueue::kBlockSize, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// On a socket whose peer has gone, a write fails as a tty's does after a
// hang-up, both the one made at once and the draining of kept bytes: no
// SIGPIPE ends the program.
TEST(WriteQueueOnASocket, WritesToAGonePeerFailWithoutASignal) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
  WriteQueue queue(platform::Descriptor::Socket);
  // Fill the socket so that the rest is kept, then let the peer go.
  const std::string bytes(std::size_t{4} << 20, 'x');
  bool startedKeeping = false;
  queue.post(ends[0], bytes.data(), bytes.size(), startedKeeping);
  ASSERT_TRUE(startedKeeping);
  close(ends[1]);
  EXPECT_FALSE(queue.drain(ends[0]));
  EXPECT_FALSE(queue.pending());
  EXPECT_EQ(queue.post(ends[0], "y", 1, startedKeeping), 0u);
  EXPECT_FALSE(queue.pending());
  close(ends[0]);
}

}  // namespace
