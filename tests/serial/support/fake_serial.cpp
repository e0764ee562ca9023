#include "fake_serial.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

namespace serial_test {

using platform::WaitOutcome;

class FakeSerialDevice : public platform::SerialDevice {
 public:
  FakeSerialDevice(FakeSerial& line, std::string name, platform::StopEvent& event)
      : line_(line), name_(std::move(name)), event_(event) {}
  ~FakeSerialDevice() override {
    // A driver's close that takes its time (a USB adapter's, say).
    std::this_thread::sleep_for(line_.closeTakes_.load());
    std::lock_guard lock(line_.mutex_);
    line_.held_.erase(name_);
    line_.readerEvents_.erase(&event_);
    line_.calls_.push_back("close");
  }

  bool getState(platform::Dcb& dcb) override {
    std::lock_guard lock(line_.mutex_);
    line_.calls_.push_back("getState");
    dcb = line_.dcb_;
    return true;
  }
  bool setState(const platform::Dcb& dcb) override {
    std::lock_guard lock(line_.mutex_);
    line_.dcb_ = dcb;
    line_.calls_.push_back("setState " + std::to_string(dcb.BaudRate) + " " + std::to_string(dcb.ByteSize) + " " +
                           std::to_string(dcb.Parity) + " " + std::to_string(dcb.StopBits) + " " +
                           std::to_string(dcb.flags));
    return true;
  }
  bool setupQueues(std::uint32_t in, std::uint32_t out) override {
    line_.record("setupQueues " + std::to_string(in) + " " + std::to_string(out));
    return true;
  }
  bool setEventMask(std::uint32_t mask) override {
    char text[32];
    std::snprintf(text, sizeof text, "setEventMask 0x%x", mask);
    {
      std::lock_guard lock(line_.mutex_);
      line_.calls_.push_back(text);
      line_.maskChanged_ = true;
    }
    event_.wake();
    return true;
  }
  bool purge(std::uint32_t flags) override {
    char text[32];
    std::snprintf(text, sizeof text, "purge 0x%x", flags);
    line_.record(text);
    return true;
  }
  bool escape(platform::EscapeFunction function) override {
    line_.record("escape " + std::to_string(static_cast<std::uint32_t>(function)));
    return true;
  }
  void watchLines(bool on, bool beforeWaits) override {
    line_.record(std::string("watchLines ") + (on ? "1" : "0") + (beforeWaits ? " before waits" : ""));
  }
  bool armWait() override {
    std::lock_guard lock(line_.mutex_);
    ++line_.armedWaits_;
    line_.maskChanged_ = false;  // a mask change ends only the wait it interrupted
    return true;
  }
  WaitOutcome waitEvent(const platform::StopEvent& stop, std::uint32_t& eventWord) override {
    eventWord = 0;
    for (;;) {
      {
        std::lock_guard lock(line_.mutex_);
        if (stop.isSet()) {
          // Fill the word as a port whose event came together with the stop
          // would: the reader must still not hand it over.
          if (!line_.events_.empty()) eventWord = line_.events_.front();
          return WaitOutcome::Stop;
        }
        if (line_.waitsFail_) return WaitOutcome::Failed;
        if (line_.maskChanged_) {
          line_.maskChanged_ = false;
          return WaitOutcome::PortEvent;
        }
        if (!line_.events_.empty()) {
          eventWord = line_.events_.front();
          line_.events_.pop_front();
          return WaitOutcome::PortEvent;
        }
      }
      // Nothing to report: block until the stop or a wake-up, both on the
      // one event; the checks above tell which.
      pollfd fds[1] = {{stop.fd(), POLLIN, 0}};
      if (poll(fds, 1, -1) < 0 && errno != EINTR) return WaitOutcome::Failed;
      if (fds[0].revents) event_.drain();
    }
  }
  bool modemStatus(std::uint32_t& status) override {
    std::lock_guard lock(line_.mutex_);
    status = line_.modemStatus_;
    return true;
  }
  bool clearError(std::uint32_t& errors, std::uint32_t& inQueue) override {
    std::lock_guard lock(line_.mutex_);
    ++line_.handOvers_;
    errors = 0;
    inQueue = static_cast<std::uint32_t>(line_.input_.size());
    return !line_.clearErrorFails_;
  }
  std::uint32_t read(void* buffer, std::uint32_t count) override {
    std::lock_guard lock(line_.mutex_);
    line_.calls_.push_back("read " + std::to_string(count));
    const auto n = std::min<std::size_t>({count, line_.readLimit_, line_.input_.size()});
    std::memcpy(buffer, line_.input_.data(), n);
    line_.input_.erase(0, n);
    return static_cast<std::uint32_t>(n);
  }
  std::int32_t write(const void* buffer, std::int32_t count) override {
    std::lock_guard lock(line_.mutex_);
    line_.calls_.push_back("write " + std::to_string(count));
    if (count <= 0) return 0;  // as the POSIX device: nothing to write
    line_.writeSpans_.push_back({static_cast<const char*>(buffer), count});
    if (line_.copyWritten_) line_.written_.append(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
    return count;
  }

 private:
  FakeSerial& line_;
  std::string name_;
  platform::StopEvent& event_;
};

FakeSerial::FakeSerial() {
  // Room for the calls of a few openings: recording one (a device's "close"
  // on the reader's thread, say) then allocates nothing, so that the
  // allocation tests see the component's own allocations only.
  calls_.reserve(kCallsWithoutAllocating);
  platform::setSerialBackend(this);
}

FakeSerial::~FakeSerial() {
  platform::setSerialBackend(nullptr);
  // A device still open here would outlive the state it points at.
  if (anyPortOpen()) {
    ADD_FAILURE() << "a fake port is still open when its FakeSerial goes";
    std::abort();
  }
}

std::unique_ptr<platform::SerialDevice> FakeSerial::open(const std::string& name, platform::StopEvent& event,
                                                         int& error) {
  std::lock_guard lock(mutex_);
  if (auto e = openErrors_.find(name); e != openErrors_.end()) {
    error = e->second;
    return nullptr;
  }
  if (!ports_.count(name)) {
    error = ENOENT;
    return nullptr;
  }
  if (held_.count(name)) {
    error = EBUSY;  // exclusive, like the real open
    return nullptr;
  }
  auto device = std::make_unique<FakeSerialDevice>(*this, name, event);
  held_.insert(name);
  readerEvents_.insert(&event);
  calls_.push_back("open " + name);
  error = 0;
  return device;
}

void FakeSerial::addPort(const std::string& name) {
  std::lock_guard lock(mutex_);
  ports_.insert(name);
}

void FakeSerial::failOpen(const std::string& name, int error) {
  std::lock_guard lock(mutex_);
  openErrors_[name] = error;
}

void FakeSerial::pushEvent(std::uint32_t word) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(word);
  }
  wakeReaders();
}

void FakeSerial::addInput(const std::string& bytes) {
  std::lock_guard lock(mutex_);
  input_ += bytes;
}

void FakeSerial::setModemStatus(std::uint32_t status) {
  std::lock_guard lock(mutex_);
  modemStatus_ = status;
}

void FakeSerial::setCloseTakes(std::chrono::milliseconds duration) { closeTakes_.store(duration); }

void FakeSerial::setWaitsFail(bool fail) {
  {
    std::lock_guard lock(mutex_);
    waitsFail_ = fail;
  }
  wakeReaders();
}

void FakeSerial::setClearErrorFails(bool fail) {
  std::lock_guard lock(mutex_);
  clearErrorFails_ = fail;
}

void FakeSerial::limitReads(std::uint32_t most) {
  std::lock_guard lock(mutex_);
  readLimit_ = most;
}

std::vector<std::string> FakeSerial::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeSerial::clearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

std::vector<FakeSerial::WriteSpan> FakeSerial::writeSpans() const {
  std::lock_guard lock(mutex_);
  return writeSpans_;
}

void FakeSerial::copyWrittenBytes(bool copy) {
  std::lock_guard lock(mutex_);
  copyWritten_ = copy;
}

std::string FakeSerial::written() const {
  std::lock_guard lock(mutex_);
  return written_;
}

std::string FakeSerial::input() const {
  std::lock_guard lock(mutex_);
  return input_;
}

int FakeSerial::handOvers() const {
  std::lock_guard lock(mutex_);
  return handOvers_;
}

int FakeSerial::armedWaits() const {
  std::lock_guard lock(mutex_);
  return armedWaits_;
}

bool FakeSerial::anyPortOpen() const {
  std::lock_guard lock(mutex_);
  return !held_.empty();
}

void FakeSerial::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

void FakeSerial::wakeReaders() {
  std::lock_guard lock(mutex_);
  for (platform::StopEvent* event : readerEvents_) event->wake();
}

}  // namespace serial_test
