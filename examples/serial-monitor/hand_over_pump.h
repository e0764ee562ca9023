#pragma once
// The component's reader threads hand their work to the main thread; this
// pump lets a poll() loop notice and run it. The wake hook only writes to an
// eventfd (it must not block nor run the work); the loop polls fd() and calls
// run() when it is readable.
class HandOverPump {
 public:
  HandOverPump();  // installs the wake hook: before the port is opened
  ~HandOverPump();
  HandOverPump(const HandOverPump&) = delete;
  HandOverPump& operator=(const HandOverPump&) = delete;

  int fd() const { return fd_; }
  // Clears the wake-up and runs every pending hand-over.
  void run();

 private:
  int fd_;
};
