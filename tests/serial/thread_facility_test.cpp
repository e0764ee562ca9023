// The thread facility under the reader: free-on-terminate with a wait that
// stays valid, exceptions that leave Execute, and the hand-over.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/hang_guard.h"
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

// Until done() holds or the bound has passed; false then.
bool within(std::chrono::seconds bound, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct WakeFailure {
  const char* name;
  int throwingCalls;  // the hook throws on its first calls, -1: on every call
};

class ThrowingWakeHookTest : public ::testing::TestWithParam<WakeFailure> {
 protected:
  void SetUp() override {
    const int throwing = GetParam().throwingCalls;
    platform::setWakeMainThread([this, throwing] {
      const int call = wakeCalls.fetch_add(1);
      if (throwing < 0 || call < throwing) throw std::bad_alloc();
    });
  }
  void TearDown() override { serial_test::installPumpWake(); }

  std::atomic<int> wakeCalls{0};
};

// The request points at the worker's waiting record and at what the worker
// frees once its call is over: the worker must wait for it whatever the hook
// did, and the main thread runs it once (a stale request would complete a
// record that is gone, and the sanitizer run shows the use after free).
TEST_P(ThrowingWakeHookTest, HandOverRunsOnceAndTheWorkerGetsItsResult) {
  std::atomic<int> runs{0};
  std::atomic<bool> returned{false};
  std::string outcome;
  auto* workersOwn = new std::string("worker's");
  FunctionThread thread([&] {
    try {
      platform::synchronize([&runs, workersOwn] {
        workersOwn->append(" data");
        ++runs;
      });
      outcome = *workersOwn;
    } catch (const std::exception& e) {
      outcome = std::string("threw ") + e.what();
    }
    delete workersOwn;
    returned = true;
  });
  const auto end = thread.endHandle();
  thread.start();
  // The main loop learns of nothing (the hook failed) until it comes round
  // for its own reasons: here, once the worker has asked again or given up.
  ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return returned.load() || wakeCalls.load() >= 2; }));
  ASSERT_TRUE(within(std::chrono::seconds(10), [&] {
    platform::checkSynchronize();
    return returned.load();
  }));
  platform::waitForEnd(end);
  EXPECT_EQ(outcome, "worker's data");
  EXPECT_EQ(runs.load(), 1);
  platform::checkSynchronize();  // nothing stale is left to run
  EXPECT_EQ(runs.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Hooks, ThrowingWakeHookTest,
                         ::testing::Values(WakeFailure{"throws_once", 1}, WakeFailure{"always_throws", -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether the thread tid sleeps (in the futex of its hand-over, here).
bool sleeping(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto afterName = line.rfind(')');
  return afterName != std::string::npos && line.compare(afterName, 3, ") S") == 0;
}

// A hand-over queued while the hook runs for another request does not call
// it, counting on that call; when that call throws, the waiting worker must
// call the hook again itself, or the main loop never learns of it.
TEST(ThreadFacilityTest, HandOverQueuedDuringAWakeThatThrowsCallsTheHookAgain) {
  std::atomic<pid_t> workerTid{0};
  std::atomic<int> wakeCalls{0};
  std::atomic<bool> postInHook{false};
  platform::setWakeMainThread([&] {
    if (wakeCalls.fetch_add(1) > 0) return;
    // The first call, for the main thread's post: the worker queues its
    // hand-over and sleeps meanwhile, then this call fails.
    postInHook = true;
    within(std::chrono::seconds(10), [&] { return workerTid.load() != 0 && sleeping(workerTid.load()); });
    throw std::runtime_error("wake failed");
  });
  std::atomic<bool> ran{false};
  FunctionThread worker([&] {
    within(std::chrono::seconds(10), [&] { return postInHook.load(); });
    workerTid = static_cast<pid_t>(gettid());
    platform::synchronize([&] { ran = true; });
  });
  const auto end = worker.endHandle();
  worker.start();
  platform::post([] {});
  EXPECT_TRUE(within(std::chrono::seconds(3), [&] { return wakeCalls.load() >= 2; }))
      << "the worker's hand-over was left with nobody asking the main loop";
  EXPECT_TRUE(within(std::chrono::seconds(10), [&] {
    platform::checkSynchronize();
    return ran.load();
  }));
  platform::waitForEnd(end);
  serial_test::installPumpWake();
  platform::checkSynchronize();
}

// A round of checkSynchronize() wakes the threads of its hand-overs when it
// ends. A later call of the same round that waits for such a thread (as a
// dialog's loop with no hand-over to run would keep the round from ending)
// must still see it go on: the thread looks at its request by itself.
TEST(ThreadFacilityTest, WorkerGoesOnWhileALaterCallOfItsRoundStillRuns) {
  std::atomic<pid_t> workerTid{0};
  std::atomic<bool> returned{false};
  FunctionThread worker([&] {
    workerTid = static_cast<pid_t>(gettid());
    platform::synchronize([] {});
    returned = true;
  });
  const auto end = worker.endHandle();
  worker.start();
  // Its hand-over is queued before the call below, so one round runs both.
  ASSERT_TRUE(within(std::chrono::seconds(10), [&] { return workerTid.load() != 0 && sleeping(workerTid.load()); }));
  bool sawWorkerReturn = false;
  platform::post([&] { sawWorkerReturn = within(std::chrono::seconds(10), [&] { return returned.load(); }); });
  platform::checkSynchronize();
  EXPECT_TRUE(sawWorkerReturn) << "the worker slept until the round that ran its hand-over had ended";
  platform::waitForEnd(end);
}

// A posted call (the main thread's own) survives a failing hook too: post
// returns normally and the call runs at the next round of the loop.
TEST(ThreadFacilityTest, PostedCallSurvivesAThrowingWakeHook) {
  platform::setWakeMainThread([] { throw std::runtime_error("wake failed"); });
  bool ran = false;
  EXPECT_NO_THROW(platform::post([&] { ran = true; }));
  serial_test::installPumpWake();
  EXPECT_FALSE(ran);
  platform::checkSynchronize();
  EXPECT_TRUE(ran);
}

// Replacing the wake hook destroys the old one outside the hand-over's lock:
// what it captured may queue work as it goes.
TEST(ThreadFacilityTest, ReplacedWakeHookMayQueueWorkAsItIsDestroyed) {
  struct PostsWhenDestroyed {
    bool* ran;
    ~PostsWhenDestroyed() {
      platform::post([ran = ran] { *ran = true; });
    }
  };
  bool ran = false;
  auto capture = std::make_shared<PostsWhenDestroyed>(PostsWhenDestroyed{&ran});
  platform::setWakeMainThread([capture] {});
  capture.reset();  // the hook holds the last reference
  serial_test::HangGuard guard("replacing a wake hook that posts as it is destroyed");
  serial_test::installPumpWake();
  EXPECT_TRUE(pumpUntil([&] { return ran; }));
}

}  // namespace
