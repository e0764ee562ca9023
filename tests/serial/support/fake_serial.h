#pragma once
// A scripted serial layer for tests. While a FakeSerial lives it is the
// backend that every port open goes to, so no real device can be reached.
// The test chooses which names open (or the error they fail with), the event
// words the reader wakes up with, the modem status, the bytes waiting in the
// input queue and failures of the port; the fake records the configuration
// calls, the writes and the number of hand-overs.
//
// As the real port, a device wakes its reader's wait through the reader's own
// event, and holds no descriptor of its own.
//
// Ports are exclusive, as real ones: a held name fails to open with EBUSY.
// The scripted port state (events, input, failures) is shared by whatever
// port is open, since the tests drive one port at a time. Every member may be
// called from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "posix/serial_device.h"

namespace serial_test {

class FakeSerial : public platform::SerialBackend {
 public:
  FakeSerial();            // installs itself as the backend
  ~FakeSerial() override;  // restores the POSIX backend
  FakeSerial(const FakeSerial&) = delete;
  FakeSerial& operator=(const FakeSerial&) = delete;

  std::unique_ptr<platform::SerialDevice> open(const std::string& name, platform::StopEvent& event,
                                               int& error) override;

  // Names that open; any other name fails with ENOENT, or with the error given.
  void addPort(const std::string& name);
  void failOpen(const std::string& name, int error);

  // The port reports this event word at its next wait.
  void pushEvent(std::uint32_t word);
  // Bytes placed in the input queue.
  void addInput(const std::string& bytes);
  void setModemStatus(std::uint32_t status);
  // The port goes away: the reader's waits fail while this is set.
  void setWaitsFail(bool fail);
  // Closing a port takes this long (none at first).
  void setCloseTakes(std::chrono::milliseconds duration);
  // The error state cannot be read (as on a port that went away).
  void setClearErrorFails(bool fail);
  // Reads return at most this many bytes (a read cut short).
  void limitReads(std::uint32_t most);

  // Configuration calls in order, as text: "getState", "setState 9600 8 2 0 1",
  // "setupQueues 512 512", "setEventMask 0x1b9", "purge 0xf", "escape 6",
  // "read 3", "write 3", "watchLines 1" ("watchLines 0 before waits" at open),
  // "close". Waits and status reads are counted instead.
  std::vector<std::string> calls() const;
  // Keeps the room: this many calls (each text short enough to need no
  // storage of its own) are recorded without allocating.
  void clearCalls();
  static constexpr std::size_t kCallsWithoutAllocating = 64;
  std::string written() const;
  // Where each write's bytes were and how many, in call order. With copying
  // off, written() stays empty: a test can write more than it could hold.
  struct WriteSpan {
    const char* data;
    std::int32_t count;
  };
  std::vector<WriteSpan> writeSpans() const;
  void copyWrittenBytes(bool copy);
  std::string input() const;
  // Each hand-over of the reader reads the error state first: this counts them.
  int handOvers() const;
  int armedWaits() const;
  bool anyPortOpen() const;

 private:
  friend class FakeSerialDevice;
  void record(std::string call);
  // Wakes the wait of every open port's reader, through its own event.
  void wakeReaders();

  mutable std::mutex mutex_;
  std::set<platform::StopEvent*> readerEvents_;  // those of the devices open now
  std::set<std::string> ports_;
  std::map<std::string, int> openErrors_;
  std::set<std::string> held_;  // names that a live device holds
  std::deque<std::uint32_t> events_;
  std::string input_;
  std::uint32_t modemStatus_ = 0;
  std::uint32_t readLimit_ = UINT32_MAX;
  bool waitsFail_ = false;
  bool clearErrorFails_ = false;
  bool maskChanged_ = false;
  platform::Dcb dcb_;
  std::vector<std::string> calls_;
  std::string written_;
  std::vector<WriteSpan> writeSpans_;
  bool copyWritten_ = true;
  int handOvers_ = 0;
  int armedWaits_ = 0;
  std::atomic<std::chrono::milliseconds> closeTakes_{std::chrono::milliseconds(0)};
};

}  // namespace serial_test
