#include "posix/posix_serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "posix/held_ports.h"
#include "posix/port_path.h"
#include "posix/termios2_line.h"
#include "posix/undrained_close.h"
#include "retry_on_eintr.h"
#include "threading/fork_fence.h"

namespace platform {

std::unique_ptr<SerialDevice> PosixSerialDevice::open(const std::string& name, StopEvent& event, int& error) {
  try {
    return openPort(name, event, error);
  } catch (const std::bad_alloc&) {
    // openPort has given back all it took.
    error = ENOMEM;
    return nullptr;
  }
}

std::unique_ptr<SerialDevice> PosixSerialDevice::openPort(const std::string& name, StopEvent& event, int& error) {
  const auto path = devicePathForPort(name);
  if (!path) {
    error = ENOENT;
    return nullptr;
  }
  // The kernel writes its console messages there; it is never ours to take.
  if (isSystemConsole(*path)) {
    error = EBUSY;
    return nullptr;
  }
  // Opening a port that this process holds would raise its DTR and RTS before
  // the lock below could refuse: such a port is busy without being touched.
  struct stat st = {};
  std::optional<dev_t> held;
  if (stat(path->c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
    if (!claimPort(st.st_rdev)) {
      error = EBUSY;
      return nullptr;
    }
    held = st.st_rdev;
  }
  const int fd = retryOnEintr([&] { return ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) {
    error = errno;
    if (held) releasePort(*held);
    return nullptr;
  }
  // Every failure from here on, an exception included, gives back all it
  // took: the lock (with the descriptor), the exclusive mode and the claim.
  bool exclusive = false;
  auto giveBack = [&] {
    if (exclusive) ioctl(fd, TIOCNXCL);
    close(fd);
    if (held) releasePort(*held);
  };
  auto fail = [&](int code) {
    giveBack();
    error = code;
    return nullptr;
  };
  try {
    if (!isatty(fd)) return fail(ENOTTY);
    // flock makes a second open fail even for root, who ignores TIOCEXCL;
    // TIOCEXCL also keeps out programs that do not use flock.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno == EWOULDBLOCK ? EBUSY : errno);
    exclusive = ioctl(fd, TIOCEXCL) == 0;
    // No watcher yet: only an owner that listens for line events starts one.
    LineCounts counts;
    std::optional<LineCounts> lineCounts;
    if (readLineCounts(fd, counts)) lineCounts = counts;
    std::unique_ptr<SerialDevice> device(new PosixSerialDevice(fd, event, lineCounts, held));
    error = 0;
    return device;
  } catch (const std::system_error& e) {
    return fail(e.code().value());
  } catch (...) {
    giveBack();
    throw;
  }
}

// counts: the driver's counters at open, where it has them.
PosixSerialDevice::PosixSerialDevice(int fd, StopEvent& event, std::optional<LineCounts> counts,
                                     std::optional<dev_t> held)
    : fd_(fd),
      event_(event),
      held_(held),
      framing_(driverFramingOf(fd)),
      hasLineCounts_(counts.has_value()),
      in_(marksLineErrors(framing_)),
      eventCounts_(counts.value_or(LineCounts{})),
      errorCounts_(counts.value_or(LineCounts{})) {
  int bits = 0;
  // Asked once: a pseudo-terminal answers ENOTTY here every time.
  hasModemLines_ = ioctl(fd_, TIOCMGET, &bits) == 0;
}

PosixSerialDevice::~PosixSerialDevice() {
  lines_.reset();  // its thread uses fd_
  // In a child made by fork() the port, its output, its exclusive mode and
  // its claim are still the parent's: the child only gives back its own
  // descriptor.
  if (stamp_.inForkedChild()) {
    close(fd_);
    return;
  }
  // Output not yet sent is abandoned, as the write queue is: a UART's or a
  // USB adapter's close() otherwise waits for it to drain, up to the port's
  // closing wait (30 s), and the owner's Close waits for this. The flush
  // empties a UART's buffer; a USB adapter's driver keeps one of its own.
  tcflush(fd_, TCOFLUSH);
  ioctl(fd_, TIOCNXCL);
  // A pseudo-terminal's close never waits, nor one of a port that was
  // never written to (a probe, a failed open: on the main thread).
  if (framing_ == DriverFraming::EightBitsNoParity || !written_.load()) {
    close(fd_);
  } else {
    closeWithoutDraining(fd_);
  }
  // The flock went with the last descriptor of this open.
  // Only now: an open before this close would not be the first.
  if (held_) releasePort(*held_);
}

bool PosixSerialDevice::getState(Dcb& dcb) {
  LineSettings line;
  if (!readLine(fd_, line)) return false;
  describeLine(line, dcb);
  return true;
}

bool PosixSerialDevice::setState(const Dcb& dcb) {
  // A setting that no port can take changes nothing: the one in force stays whole.
  const auto line = lineFor(dcb);
  return line && applyLine(fd_, *line, framing_);
}

bool PosixSerialDevice::setupQueues(std::uint32_t, std::uint32_t) {
  // Linux tty buffers are sized by the driver; the recommendation has no
  // equivalent, and the write queue here grows as needed.
  return true;
}

bool PosixSerialDevice::setEventMask(std::uint32_t mask) {
  mask_.store(mask);
  maskChanged_.store(true);
  wakeWaiter();
  return true;
}

bool PosixSerialDevice::purge(std::uint32_t flags) {
  const bool rx = flags & (PURGE_RXABORT | PURGE_RXCLEAR);
  const bool tx = flags & (PURGE_TXABORT | PURGE_TXCLEAR);
  if (tx) out_.clear();
  if (rx) {
    in_.clear();
    arrivalPending_.store(false);
  }
  int queue = -1;
  if (rx && tx)
    queue = TCIOFLUSH;
  else if (rx)
    queue = TCIFLUSH;
  else if (tx)
    queue = TCOFLUSH;
  return queue < 0 || tcflush(fd_, queue) == 0;
}

bool PosixSerialDevice::escape(EscapeFunction function) {
  int bits = 0;
  unsigned long request = 0;
  switch (function) {
    case EscapeFunction::SetDtr:
      bits = TIOCM_DTR;
      request = TIOCMBIS;
      break;
    case EscapeFunction::ClearDtr:
      bits = TIOCM_DTR;
      request = TIOCMBIC;
      break;
    case EscapeFunction::SetRts:
      bits = TIOCM_RTS;
      request = TIOCMBIS;
      break;
    case EscapeFunction::ClearRts:
      bits = TIOCM_RTS;
      request = TIOCMBIC;
      break;
  }
  // A pseudo-terminal has no modem lines: ENOTTY, which callers ignore.
  return ioctl(fd_, request, &bits) == 0;
}

void PosixSerialDevice::watchLines(bool on, bool beforeWaits) {
  linesWanted_.store(on);
  if (beforeWaits) {
    applyLineWatch();
  } else {
    wakeWaiter();
  }
}

void PosixSerialDevice::applyLineWatch() {
  const bool wanted = linesWanted_.load() && hasLineCounts_;
  if (wanted == (lines_ != nullptr)) return;
  if (!wanted) {
    lines_.reset();
    return;
  }
  // The watcher and the events start from one reading, so a change just
  // after it is signalled, not taken as the start.
  LineCounts start;
  lines_ = LineWatcher::startFor(fd_, start);
  if (lines_) eventCounts_ = start;
}

bool PosixSerialDevice::armWait() {
  // poll() is level-triggered: bytes or line changes that came while no wait
  // was armed end the next wait at once, so arming needs no action. Only a
  // mask change belongs to the wait it interrupted.
  maskChanged_.store(false);
  return true;
}

void PosixSerialDevice::wakeWaiter() { event_.wake(); }

std::uint32_t PosixSerialDevice::lineEvents() {
  LineCounts now;
  if (!lines_ || !readLineCounts(fd_, now)) return 0;
  const std::uint32_t word = lineEventBits(eventCounts_, now);
  eventCounts_ = now;
  return word;
}

WaitOutcome PosixSerialDevice::waitEvent(const StopEvent& stop, std::uint32_t& eventWord) {
  eventWord = 0;
  for (;;) {
    // The stop and the wake-ups share one descriptor, whose counter is drained
    // below: the flag, not the descriptor, says whether the stop is set.
    if (stop.isSet()) return WaitOutcome::Stop;
    try {
      // The watcher is what a forked child's copy of this device would stop.
      ForkFence section;
      applyLineWatch();
    } catch (const std::system_error&) {
      // No thread or event to be had for the watcher now: the port goes on
      // without line events, and the next wait tries again.
    }
    const std::uint32_t mask = mask_.load();
    // Bytes already taken from the tty and never reported: look at the other
    // descriptors without sleeping, then report them.
    const bool taken = (mask & EV_RXCHAR) && arrivalPending_.load();
    pollfd fds[3] = {
        {stop.fd(), POLLIN, 0},
        {fd_, static_cast<short>(((mask & EV_RXCHAR) ? POLLIN : 0) | (out_.pending() ? POLLOUT : 0)), 0},
        {lines_ ? lines_->fd() : -1, POLLIN, 0},
    };
    if (retryOnEintr([&] { return poll(fds, 3, taken ? 0 : -1); }) < 0) return WaitOutcome::Failed;

    if (fds[0].revents) {
      event_.drain();
      if (stop.isSet()) return WaitOutcome::Stop;
      if (maskChanged_.exchange(false)) return WaitOutcome::PortEvent;  // word 0
      // Otherwise bytes were kept for writing: the next poll watches POLLOUT.
    }
    // A hang-up stays reported for ever: leave instead of polling again.
    if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) return WaitOutcome::Failed;
    if ((fds[1].revents & POLLOUT) && !drainKept()) return WaitOutcome::Failed;

    std::uint32_t word = 0;
    if ((fds[1].revents & POLLIN) || taken) word |= EV_RXCHAR;
    if (fds[2].revents) lines_->acknowledge();
    if (lines_) word |= lineEvents();
    word &= mask;
    if (word & EV_RXCHAR) {
      arrivalPending_.store(false);
      arrivalReported_.store(true);
    }
    if (word != 0) {
      eventWord = word;
      return WaitOutcome::PortEvent;
    }
  }
}

bool PosixSerialDevice::drainKept() {
  // A forked child's copy of the queue must not be one this left half changed.
  ForkFence section;
  return out_.drain(fd_);
}

bool PosixSerialDevice::takeInput() {
  const std::size_t before = in_.size();
  if (!in_.fill(fd_)) return false;
  // Bytes taken outside a reported arrival leave the tty empty, so poll() would
  // not report them: the next wait must.
  const bool covered = arrivalReported_.exchange(false);
  if (in_.size() > before && !covered) arrivalPending_.store(true);
  return true;
}

bool PosixSerialDevice::modemStatus(std::uint32_t& status) {
  int bits = 0;
  status = 0;
  if (!hasModemLines_ || ioctl(fd_, TIOCMGET, &bits) != 0) return false;
  if (bits & TIOCM_CTS) status |= MS_CTS_ON;
  if (bits & TIOCM_DSR) status |= MS_DSR_ON;
  if (bits & TIOCM_RNG) status |= MS_RING_ON;
  if (bits & TIOCM_CD) status |= MS_RLSD_ON;
  return true;
}

bool PosixSerialDevice::clearError(std::uint32_t& errors, std::uint32_t& inQueue) {
  errors = 0;
  if (!takeInput()) return false;  // hang-up or EIO: the device is gone
  inQueue = static_cast<std::uint32_t>(in_.size());
  LineCounts now;
  if (hasLineCounts_ && readLineCounts(fd_, now)) {
    errors = lineErrorFlags(errorCounts_, now);
    errorCounts_ = now;
  }
  return true;
}

std::uint32_t PosixSerialDevice::read(void* buffer, std::uint32_t count) {
  // Bytes still in the tty are taken too, so a read never gets less than a
  // count the owner saw.
  if (in_.size() < count) takeInput();
  return static_cast<std::uint32_t>(in_.take(buffer, count));
}

std::uint32_t PosixSerialDevice::readInto(std::string& out, std::uint32_t count) {
  if (in_.size() < count) takeInput();
  return static_cast<std::uint32_t>(in_.takeInto(out, count));
}

std::int32_t PosixSerialDevice::write(const void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  written_.store(true);
  bool startedKeeping = false;
  const std::size_t written =
      out_.post(fd_, static_cast<const char*>(buffer), static_cast<std::size_t>(count), startedKeeping);
  // The reader thread writes kept bytes once the tty takes more; tell it to
  // watch for that. Asking pending() before and after post() instead would
  // race with the reader draining the queue in between, and leave bytes kept
  // with nobody watching.
  if (startedKeeping) wakeWaiter();
  return static_cast<std::int32_t>(written);
}

}  // namespace platform
