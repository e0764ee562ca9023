#pragma once
// The reader's one event that a poll() can wait on: its stop, and wake-ups of
// its wait by the port's device (a mask change, bytes kept for writing). One
// eventfd carries both; the stop is a flag beside it, so once set it stays
// set however often the device drains the counter. Any thread may set or
// wake it; the reader thread waits on fd().
#include <mutex>

namespace platform {

class StopEvent {
 public:
  // Throws std::system_error when the system gives no descriptor (EMFILE,
  // ENFILE, ENOMEM); the reader turns that into a port that cannot be opened.
  StopEvent();
  ~StopEvent();
  StopEvent(const StopEvent&) = delete;
  StopEvent& operator=(const StopEvent&) = delete;

  void set();
  // Orders what the setting thread did before set() before the caller's next
  // steps: a wake-up seen through fd() alone orders nothing for sanitizers.
  // Once it returns true, set() has finished with the object, so the waiting
  // thread may destroy it.
  bool isSet() const;
  // Makes fd() readable without setting the stop.
  void wake();
  // Makes fd() unreadable again after a wake-up; the stop, if set, stays set.
  void drain();
  int fd() const { return fd_; }

 private:
  int fd_;
  mutable std::mutex mutex_;
  bool set_ = false;
};

}  // namespace platform
