#pragma once
// The serial calls the reader thread is written against: one open port, and
// the backend that opens ports by name. The POSIX backend drives termios; tests
// install a fake backend to choose event words, modem status and failures.
#include <cstdint>
#include <memory>
#include <string>

#include "posix/stop_event.h"

namespace platform {

// Port event bits (the event word).
inline constexpr std::uint32_t EV_RXCHAR = 0x0001;
inline constexpr std::uint32_t EV_CTS = 0x0008;
inline constexpr std::uint32_t EV_DSR = 0x0010;
inline constexpr std::uint32_t EV_RLSD = 0x0020;
inline constexpr std::uint32_t EV_ERR = 0x0080;
inline constexpr std::uint32_t EV_RING = 0x0100;

// Modem status bits: a set bit means the line is on.
inline constexpr std::uint32_t MS_CTS_ON = 0x0010;
inline constexpr std::uint32_t MS_DSR_ON = 0x0020;
inline constexpr std::uint32_t MS_RING_ON = 0x0040;
inline constexpr std::uint32_t MS_RLSD_ON = 0x0080;

// Line error flags reported by clearError().
inline constexpr std::uint32_t CE_OVERRUN = 0x0002;
inline constexpr std::uint32_t CE_RXPARITY = 0x0004;
inline constexpr std::uint32_t CE_FRAME = 0x0008;
inline constexpr std::uint32_t CE_BREAK = 0x0010;

// Purge flags; PURGE_ALL abandons transfers and empties both queues.
inline constexpr std::uint32_t PURGE_TXABORT = 0x0001;
inline constexpr std::uint32_t PURGE_RXABORT = 0x0002;
inline constexpr std::uint32_t PURGE_TXCLEAR = 0x0004;
inline constexpr std::uint32_t PURGE_RXCLEAR = 0x0008;
inline constexpr std::uint32_t PURGE_ALL = 0x000F;

enum class EscapeFunction : std::uint8_t { SetRts = 3, ClearRts = 4, SetDtr = 5, ClearDtr = 6 };

// Parity and stop-bit values as the line settings carry them.
inline constexpr std::uint8_t NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3, SPACEPARITY = 4;
inline constexpr std::uint8_t ONESTOPBIT = 0, ONE5STOPBITS = 1, TWOSTOPBITS = 2;

// Line settings. Bit 0 of flags is "binary"; every other flag (flow control,
// parity checking, error replacement) is clear in all that this library writes,
// and the POSIX backend supports no other.
struct Dcb {
  std::uint32_t BaudRate = 0;
  std::uint8_t ByteSize = 8;
  std::uint8_t Parity = NOPARITY;
  std::uint8_t StopBits = ONESTOPBIT;
  std::uint32_t flags = 1;
};

enum class WaitOutcome : std::uint8_t {
  Stop,       // the stop event is set (it wins over a port event)
  PortEvent,  // the event word is filled in (it may be 0 after a mask change)
  Failed,     // the port is gone (hang-up, unplugged) or the wait cannot work
};

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;  // closes the port

  virtual bool getState(Dcb& dcb) = 0;
  virtual bool setState(const Dcb& dcb) = 0;
  virtual bool setupQueues(std::uint32_t inSize, std::uint32_t outSize) = 0;
  // Chooses the events that end a wait; a change ends a wait under way with
  // the event word 0.
  virtual bool setEventMask(std::uint32_t mask) = 0;
  virtual bool purge(std::uint32_t flags) = 0;
  virtual bool escape(EscapeFunction function) = 0;

  // Arms the port wait: events from here on (and events still unreported from
  // before) end the next waitEvent().
  virtual bool armWait() = 0;
  // Blocks until stop (the event the device was opened with) is set or an
  // armed event occurs. Never returns PortEvent
  // with nothing to report except after a mask change, so a caller that loops
  // on it does not spin.
  virtual WaitOutcome waitEvent(const StopEvent& stop, std::uint32_t& eventWord) = 0;

  // Whether line events (modem-line changes and line errors, EV_CTS ..
  // EV_ERR) are watched for: off at open. On a driver that reports them this
  // takes a helper thread, which is why only a port whose owner listens pays
  // for it. Main thread. beforeWaits: no thread waits on the device yet (its
  // reader has not started), and the change is made here, so that events
  // count from this moment; it may then throw std::system_error when no
  // thread can be had. Otherwise the waiting thread makes it at its next
  // wait. Either way the events compare with the counters as they are when
  // the watching starts: changes while nobody watched are not reported.
  virtual void watchLines(bool on, bool beforeWaits) = 0;

  virtual bool modemStatus(std::uint32_t& status) = 0;
  // Reads and clears the line error flags and gives the number of bytes in the
  // input queue. Fails once the port is gone.
  virtual bool clearError(std::uint32_t& errors, std::uint32_t& inQueue) = 0;
  // Reads up to count bytes that are already waiting; never blocks.
  virtual std::uint32_t read(void* buffer, std::uint32_t count) = 0;
  // The same, appended to out; returns how many.
  virtual std::uint32_t readInto(std::string& out, std::uint32_t count) {
    const std::size_t before = out.size();
    out.resize(before + count);
    const std::uint32_t got = read(out.data() + before, count);
    out.resize(before + got);
    return got;
  }
  // Queues count bytes for writing without blocking: the bytes are copied, so
  // the caller's buffer may go away at once; writes leave in call order.
  // Returns how many had been written by the time of return. Never throws:
  // bytes that cannot be queued (no memory) are dropped, as a failed write is.
  virtual std::int32_t write(const void* buffer, std::int32_t count) = 0;
};

class SerialBackend {
 public:
  virtual ~SerialBackend() = default;
  // Opens the named port exclusively, or returns null with error set to the
  // reason (an errno value, or a resolver's code: systemErrorText). The
  // device wakes its reader's wait through event (a mask change, bytes kept
  // for writing), which outlives it.
  virtual std::unique_ptr<SerialDevice> open(const std::string& name, StopEvent& event, int& error) = 0;
};

// The backend in use: POSIX unless a test has installed another. Main thread.
SerialBackend& serialBackend();
// Installs backend (null restores POSIX); the caller keeps it alive while in use.
void setSerialBackend(SerialBackend* backend);

// The system's text for an errno value (or, below zero, a resolver's EAI_
// code), as the component shows it.
std::string systemErrorText(int error);

}  // namespace platform
