// What a failed allocation leaves behind, tried at every allocation in turn:
// the write queue stays exactly as it was, and a port whose opening runs out
// of memory keeps nothing (descriptor, lock, wake event); a reader that ends
// allocates nothing at all. This executable has
// its operator new replaced (support/allocation_failure.cpp).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "com_port.h"
#include "posix/posix_serial_device.h"
#include "posix/write_queue.h"
#include "pty_pair.h"
#include "support/allocation_failure.h"
#include "support/fake_serial.h"
#include "support/full_pipe.h"
#include "test_pump.h"
#include "threading/main_thread.h"
#include "threading/thread.h"

namespace {

using platform::WriteQueue;
using serial_test::AllocationFailure;

// Each allocation is tried in turn; no operation here makes this many.
constexpr int kMostAllocations = 10000;

std::string pattern(std::size_t size, std::size_t start) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((start + i) * 7 % 251);
  return s;
}

// Heap blocks, counted.
class CountedBlocks : public platform::BlockSource {
 public:
  char* map() override {
    char* block = new char[WriteQueue::kBlockSize];
    ++live_;
    return block;
  }
  void unmap(char* block) noexcept override {
    --live_;
    delete[] block;
  }
  int live() const { return live_; }

 private:
  int live_ = 0;
};

// A post behind a backlog needs new blocks and room for them in the queue's
// list; whichever allocation fails, the post keeps nothing and the queue
// goes on as it was.
TEST(AllocationFailureTest, WriteQueueStaysAsItWasWhicheverAllocationFails) {
  serial_test::FullPipe pipe;
  CountedBlocks blocks;
  WriteQueue queue(blocks);
  bool startedKeeping = false;
  const std::string backlog = pattern(WriteQueue::kBlockSize / 2, 1);
  queue.post(pipe.writeEnd(), backlog.data(), backlog.size(), startedKeeping);
  const std::size_t kept = queue.keptBytes();
  const std::size_t held = queue.heldBytes();
  const int live = blocks.live();
  ASSERT_EQ(kept, backlog.size());

  // Enough blocks that the queue's list must grow too.
  const std::string big = pattern(100 * WriteQueue::kBlockSize, 2);
  int failures = 0;
  for (int nth = 1; nth <= kMostAllocations; ++nth) {
    bool threw = false;
    bool injected = false;
    {
      AllocationFailure failure(nth);
      try {
        queue.post(pipe.writeEnd(), big.data(), big.size(), startedKeeping);
      } catch (...) {
        threw = true;
      }
      injected = AllocationFailure::happened();
    }
    EXPECT_FALSE(threw) << "allocation " << nth;
    if (!injected) break;
    ++failures;
    ASSERT_EQ(queue.keptBytes(), kept) << "allocation " << nth;
    ASSERT_EQ(queue.heldBytes(), held) << "allocation " << nth;
    ASSERT_EQ(blocks.live(), live) << "allocation " << nth;
  }
  EXPECT_GT(failures, 1);  // blocks and the list both failed once
  ASSERT_EQ(queue.keptBytes(), kept + big.size());

  std::string arrived;
  ASSERT_TRUE(pipe.drainInto(queue, backlog.size() + big.size(), arrived));
  EXPECT_TRUE(arrived == backlog + big);
  EXPECT_EQ(blocks.live(), 0);
}

int openDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// The port is free again: nobody holds its lock.
bool portIsFree(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

TEST(AllocationFailureTest, OpenThatRunsOutOfMemoryKeepsNothing) {
  tavlo::pty::PtyPair pty;
  platform::StopEvent readerEvent;
  const int before = openDescriptors();
  int failures = 0;
  for (int nth = 1; nth <= kMostAllocations; ++nth) {
    std::unique_ptr<platform::SerialDevice> device;
    int error = -1;
    bool threw = false;
    bool injected = false;
    {
      AllocationFailure failure(nth);
      try {
        device = platform::PosixSerialDevice::open(pty.slavePath(), readerEvent, error);
      } catch (...) {
        threw = true;
      }
      injected = AllocationFailure::happened();
    }
    EXPECT_FALSE(threw) << "allocation " << nth;
    if (!injected) {
      EXPECT_TRUE(device) << "error " << error;
      break;
    }
    ++failures;
    EXPECT_FALSE(device) << "allocation " << nth;
    EXPECT_EQ(error, ENOMEM) << "allocation " << nth;
    ASSERT_EQ(openDescriptors(), before) << "allocation " << nth;
    ASSERT_TRUE(portIsFree(pty.slavePath())) << "allocation " << nth;
  }
  EXPECT_GT(failures, 0);
}

// A reader whose port goes away tells the component, which then counts itself
// closed and fires OnPortClose, and its thread allocates nothing on the way,
// so running out of memory cannot keep the component from hearing of the end:
// its first allocation is armed to fail, and must never come. Calls posted
// beforehand and not yet run shift where the main thread's queue would have
// to grow, so this is tried behind several queue lengths.
TEST(AllocationFailureTest, ReaderThatEndsTellsTheComponentWithoutAllocating) {
  serial_test::FakeSerial fake;
  fake.addPort("COM1");
  serial_test::installPumpWake();
  constexpr int kQueueLengths = 40;  // more than one block of the queue
  for (int queued = 0; queued < kQueueLengths; ++queued) {
    // Set by the reader's thread once its body has returned: 1, it allocated
    // nothing; 2, it tried to.
    std::atomic<int> outcome{0};
    platform::setThreadLauncher([&outcome](std::function<void()> body) {
      std::thread([&outcome, body = std::move(body)] {
        AllocationFailure failure(1);
        body();
        outcome = AllocationFailure::happened() ? 2 : 1;
      }).detach();
    });
    int closes = 0;
    TComPort port;
    port.SetPort("COM1");
    port.SetOnPortClose([&](TObject*) { ++closes; });
    for (int i = 0; i < queued; ++i) platform::post([] {});
    fake.clearCalls();        // the fake's record of them has room for this opening's
    fake.setWaitsFail(true);  // the reader's first wait finds the port gone
    port.Open();
    const bool told = serial_test::pumpUntil([&] { return closes == 1; }, std::chrono::seconds(5));
    platform::setThreadLauncher(nullptr);
    fake.setWaitsFail(false);
    ASSERT_TRUE(told) << queued << " queued";
    ASSERT_FALSE(port.IsOpen());
    port.Send("after the end");
    EXPECT_TRUE(fake.written().empty());
    EXPECT_FALSE(fake.anyPortOpen());
    ASSERT_TRUE(serial_test::pumpUntil([&] { return outcome.load() != 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(outcome.load(), 1) << queued << " queued: the reader's thread allocated on its way to the end";
  }
}

}  // namespace
