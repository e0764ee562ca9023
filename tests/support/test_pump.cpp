#include "test_pump.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "threading/main_thread.h"

namespace serial_test {
namespace {

struct Wake {
  std::mutex mutex;
  std::condition_variable cv;
  bool pending = false;
  unsigned count = 0;
};

Wake& wake() {
  static Wake w;
  return w;
}

}  // namespace

void installPumpWake() {
  // Installed every time: a test that tried another hook gets this one back.
  platform::setWakeMainThread([] {
    Wake& w = wake();
    {
      std::lock_guard lock(w.mutex);
      w.pending = true;
      ++w.count;
    }
    w.cv.notify_all();
  });
}

unsigned wakeCount() {
  Wake& w = wake();
  std::lock_guard lock(w.mutex);
  return w.count;
}

bool waitForWakeAfter(unsigned seen, std::chrono::milliseconds bound) {
  installPumpWake();
  Wake& w = wake();
  std::unique_lock lock(w.mutex);
  return w.cv.wait_for(lock, bound, [&] { return w.count > seen; });
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  installPumpWake();
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    platform::checkSynchronize();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Wake& w = wake();
    std::unique_lock lock(w.mutex);
    w.cv.wait_for(lock, std::chrono::milliseconds(5), [&] { return w.pending; });
    w.pending = false;
  }
}

bool serveHandOversUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  bool met = false;
  // serveUntil re-checks its condition only when woken: a ticker wakes it so
  // that the bound holds even when no hand-over ever comes.
  std::atomic<bool> stop{false};
  std::thread ticker([&] {
    while (!stop.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      platform::wakeWaiters();
    }
  });
  platform::serveUntil([&] {
    met = done();
    return met || std::chrono::steady_clock::now() >= deadline;
  });
  stop = true;
  ticker.join();
  return met;
}

}  // namespace serial_test
