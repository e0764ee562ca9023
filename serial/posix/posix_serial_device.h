#pragma once
// The serial calls on Linux: termios, ioctl and poll on a tty descriptor.
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "posix/input_buffer.h"
#include "posix/line_settings.h"
#include "posix/line_watcher.h"
#include "posix/serial_device.h"
#include "posix/write_queue.h"
#include "threading/process_stamp.h"

namespace platform {

class PosixSerialDevice : public SerialDevice {
 public:
  // Opens name exclusively; null with error set when it cannot (ENOMEM when
  // memory ran out). A failure keeps nothing: descriptor and lock are given
  // back. The device wakes the reader's wait through event, which outlives it.
  static std::unique_ptr<SerialDevice> open(const std::string& name, StopEvent& event, int& error);
  ~PosixSerialDevice() override;

  bool getState(Dcb& dcb) override;
  bool setState(const Dcb& dcb) override;
  bool setupQueues(std::uint32_t inSize, std::uint32_t outSize) override;
  bool setEventMask(std::uint32_t mask) override;
  bool purge(std::uint32_t flags) override;
  bool escape(EscapeFunction function) override;
  void watchLines(bool on, bool beforeWaits) override;
  bool armWait() override;
  WaitOutcome waitEvent(const StopEvent& stop, std::uint32_t& eventWord) override;
  bool modemStatus(std::uint32_t& status) override;
  bool clearError(std::uint32_t& errors, std::uint32_t& inQueue) override;
  std::uint32_t read(void* buffer, std::uint32_t count) override;
  std::uint32_t readInto(std::string& out, std::uint32_t count) override;
  std::int32_t write(const void* buffer, std::int32_t count) override;

 private:
  PosixSerialDevice(int fd, StopEvent& event, std::optional<LineCounts> counts, std::optional<dev_t> held);
  static std::unique_ptr<SerialDevice> openPort(const std::string& name, StopEvent& event, int& error);
  void wakeWaiter();
  // Writes kept bytes as the tty takes them (reader thread); false when the
  // device is gone.
  bool drainKept();
  // Takes waiting bytes into in_; false when the device is gone.
  bool takeInput();
  // Event bits for line changes and line errors counted since the last call.
  std::uint32_t lineEvents();
  // Starts or stops the watcher as watchLines last asked; the thread that
  // waits (or, before it runs, the main thread) is the only one to do so.
  void applyLineWatch();

  int fd_;
  ProcessStamp stamp_;
  StopEvent& event_;             // woken by the main thread: a mask change, or bytes kept for writing
  std::optional<dev_t> held_;    // the device claimed for this process (held_ports.h)
  const DriverFraming framing_;  // also whether the tty marks line errors
  std::atomic<std::uint32_t> mask_{0};
  std::atomic<bool> maskChanged_{false};
  // False on a pseudo-terminal: no modem-status read is made then.
  bool hasModemLines_ = false;
  // The driver counts line changes and errors (TIOCGICOUNT), so it can be watched.
  const bool hasLineCounts_;
  std::atomic<bool> linesWanted_{false};
  // Taken from the tty when the error state is read (main thread only): the
  // one read() of a chunk tells how many bytes wait, and the level-triggered
  // wait then sleeps until new bytes come, whether or not the owner read these.
  InputBuffer in_;
  // Bytes the main thread took from the tty that no wait has reported yet
  // (they came outside a reported arrival): the next wait ends at once for them.
  std::atomic<bool> arrivalPending_{false};
  // The last wait reported an arrival: the bytes the next error read takes
  // belong to that report.
  std::atomic<bool> arrivalReported_{false};
  WriteQueue out_;
  std::atomic<bool> written_{false};  // output was ever asked for: the close may have to drop some
  // Null while nobody watches; started and stopped by applyLineWatch only.
  std::unique_ptr<LineWatcher> lines_;
  // Interrupt counters last seen by the reader thread (events, from when the
  // watcher started) and by the error read on the main thread (from open);
  // they only go up, so no pulse is lost.
  LineCounts eventCounts_, errorCounts_;
};

}  // namespace platform
