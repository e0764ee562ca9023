// The thread facility under the reader: free-on-terminate with a wait that
// stays valid, exceptions that leave Execute, and the hand-over.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#include "test_pump.h"
#include "threading/main_thread.h"
#include "threading/thread.h"

namespace {

using serial_test::pumpUntil;

class FunctionThread : public platform::Thread {
 public:
  explicit FunctionThread(std::function<void()> body, std::atomic<bool>* destroyed = nullptr)
      : body_(std::move(body)), destroyed_(destroyed) {}
  ~FunctionThread() override {
    if (destroyed_) destroyed_->store(true);
  }

 protected:
  void Execute() override { body_(); }

 private:
  std::function<void()> body_;
  std::atomic<bool>* destroyed_;
};

TEST(ThreadFacilityTest, FreeOnTerminateReleasesBeforeEndAndLaterWaitReturns) {
  std::atomic<bool> destroyed{false};
  auto* thread = new FunctionThread([] {}, &destroyed);
  thread->setFreeOnTerminate(true);
  const platform::ThreadEndHandle end = thread->endHandle();
  thread->start();
  // Let the thread end and release itself before anyone waits.
  ASSERT_TRUE(pumpUntil([&] { return end->finished(); }));
  EXPECT_TRUE(destroyed.load());
  platform::waitForEnd(end);  // must return at once, reading nothing freed
  EXPECT_TRUE(end->finished());
}

TEST(ThreadFacilityTest, ExceptionLeavingExecuteEndsOnlyThatThread) {
  FunctionThread thread([] { throw std::runtime_error("boom"); });
  const auto end = thread.endHandle();
  thread.start();
  platform::waitForEnd(end);
  ASSERT_TRUE(thread.fatalException());
  EXPECT_TRUE(thread.terminated());
  try {
    std::rethrow_exception(thread.fatalException());
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "boom");
  }
}

TEST(ThreadFacilityTest, SynchronizeRunsOnMainThreadAndRethrowsInCaller) {
  std::atomic<bool> ranOnMain{false};
  std::string caught;
  FunctionThread thread([&] {
    try {
      platform::synchronize([&] {
        ranOnMain = platform::isMainThread();
        throw std::runtime_error("from handler");
      });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
  });
  const auto end = thread.endHandle();
  thread.start();
  platform::waitForEnd(end);  // serves the hand-over while waiting
  EXPECT_TRUE(ranOnMain.load());
  EXPECT_EQ(caught, "from handler");
  EXPECT_FALSE(thread.fatalException());
}

// While the main thread waits for a thread's end it serves hand-overs and
// nothing else: posted calls wait for the main loop.
TEST(ThreadFacilityTest, WaitForEndServesHandOversButNotPostedCalls) {
  bool posted = false;
  bool handedOver = false;
  platform::post([&] { posted = true; });
  FunctionThread thread([&] { platform::synchronize([&] { handedOver = true; }); });
  const auto end = thread.endHandle();
  thread.start();
  platform::waitForEnd(end);
  EXPECT_TRUE(handedOver);
  EXPECT_FALSE(posted);
  platform::checkSynchronize();
  EXPECT_TRUE(posted);
}

TEST(ThreadFacilityTest, SynchronizeOnMainThreadRunsAtOnce) {
  bool ran = false;
  platform::synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(ThreadFacilityTest, ExecuteDoesNotRunBeforeStart) {
  std::atomic<bool> ran{false};
  FunctionThread thread([&] { ran = true; });
  // Nothing can make a suspended thread run, so no waiting is needed here.
  EXPECT_FALSE(ran.load());
  EXPECT_FALSE(thread.endHandle()->finished());
  const auto end = thread.endHandle();
  thread.start();
  platform::waitForEnd(end);
  EXPECT_TRUE(ran.load());
}

}  // namespace
