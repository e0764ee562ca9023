#pragma once
// Ctrl-C (SIGINT), SIGTERM and SIGHUP as a descriptor for the poll() loop.
// Construct it before the port is opened: the signals are blocked in the
// calling thread, and the component's threads inherit that, so none of them
// is ever interrupted by these signals.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  int fd() const { return fd_; }
  // The signal that arrived (and is now taken), or 0.
  int take();

 private:
  int fd_;
};
