#pragma once
// Turns a hang into a failure: if the guard is still alive after its bound,
// it reports what hung and ends the test program, so a deadlock on the main
// thread fails the test instead of stopping the suite.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace serial_test {

class HangGuard {
 public:
  HangGuard(std::string what, std::chrono::seconds bound = std::chrono::seconds(10))
      : what_(std::move(what)), watcher_([this, bound] {
          std::unique_lock lock(mutex_);
          if (!cv_.wait_for(lock, bound, [this] { return dismissed_; })) {
            std::fprintf(stderr, "HANG: %s did not return within %lld s\n", what_.c_str(),
                         static_cast<long long>(bound.count()));
            std::fflush(stderr);
            std::_Exit(3);
          }
        }) {}
  ~HangGuard() {
    {
      std::lock_guard lock(mutex_);
      dismissed_ = true;
    }
    cv_.notify_all();
    watcher_.join();
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool dismissed_ = false;
  std::thread watcher_;
};

}  // namespace serial_test
