// A child made by fork() on another thread while the main thread sleeps in
// the wait for a reader's end (serveUntil): the child inherits that sleep's
// state, without the sleeper. A wait and its wake-ups in the child must not
// block on it.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/forked_child.h"
#include "threading/main_thread.h"

#if defined(__SANITIZE_THREAD__)
#define TAVLO_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAVLO_UNDER_TSAN 1
#endif
#endif

namespace {

using namespace std::chrono_literals;

// Whether the main thread is in a futex wait now, as the kernel shows it.
bool mainThreadSleepsOnAFutex() {
  std::ifstream syscall("/proc/self/task/" + std::to_string(getpid()) + "/syscall");
  long number = -1;
  return (syscall >> number) && number == SYS_futex;
}

TEST(HandOverForkTest, ChildForkedWhileTheMainThreadWaitsCanWaitAndBeWoken) {
#ifdef TAVLO_UNDER_TSAN
  GTEST_SKIP() << "the child starts a thread, which ThreadSanitizer does not allow after a fork";
#endif
  serial_test::ChildNotes notes;
  std::atomic<bool> parentDone{false};
  pid_t child = -1;
  std::thread forker([&] {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!mainThreadSleepsOnAFutex() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    child = fork();
    if (child == 0) {
      // The child's own wait, woken by a thread of its own, twice.
      std::atomic<bool> childDone{false};
      std::thread waker([&] {
        for (int i = 0; i < 3; ++i) {
          std::this_thread::sleep_for(10ms);
          platform::post([] {});
          platform::wakeWaiters();
        }
        childDone = true;
        platform::wakeWaiters();
      });
      platform::serveUntil([&] { return childDone.load(); });
      waker.join();
      notes.note('w');
      _exit(0);
    }
    parentDone = true;
    platform::wakeWaiters();
  });
  platform::serveUntil([&] { return parentDone.load(); });
  forker.join();
  ASSERT_GT(child, 0) << "fork failed";
  const auto outcome = notes.await(child);
  EXPECT_TRUE(outcome.exitedWith(0)) << "the child " << outcome.describe();
  EXPECT_EQ(outcome.notes, "w");
}

}  // namespace
