/*
 * Puts itself in front of the current serial backend and wraps each device that one opens, so
 * calls are logged on their way to the real port. Devices and backend share one log under one
 * mutex.
 */
#include "recording_backend.h"

#include <cstdio>

namespace {

using platform::EscapeFunction;

// The names become the event texts that tests compare, so changing one changes what they must
// expect.
const char* escapeName(EscapeFunction f) {
  switch (f) {
    case EscapeFunction::SetDtr:
      return "SetDtr";
    case EscapeFunction::ClearDtr:
      return "ClearDtr";
    case EscapeFunction::SetRts:
      return "SetRts";
    case EscapeFunction::ClearRts:
      return "ClearRts";
  }
  return "?";
}

// Forwards every call to the real port, noting escapes and writes.
class RecordingDevice : public platform::SerialDevice {
 public:
  // Owns the real device but only refers to the log, so the backend must outlive every device it
  // has opened.
  RecordingDevice(std::unique_ptr<platform::SerialDevice> inner, RecordingBackend& log)
      : inner_(std::move(inner)), log_(log) {}

  bool getState(platform::Dcb& dcb) override { return inner_->getState(dcb); }
  bool setState(const platform::Dcb& dcb) override { return inner_->setState(dcb); }
  bool setupQueues(std::uint32_t in, std::uint32_t out) override { return inner_->setupQueues(in, out); }
  bool setEventMask(std::uint32_t mask) override { return inner_->setEventMask(mask); }
  bool purge(std::uint32_t flags) override { return inner_->purge(flags); }
  bool escape(EscapeFunction function) override {
    log_.record(escapeName(function));
    return inner_->escape(function);
  }
  void watchLines(bool on, bool beforeWaits) override { inner_->watchLines(on, beforeWaits); }
  bool armWait() override { return inner_->armWait(); }
  platform::WaitOutcome waitEvent(const platform::StopEvent& stop, std::uint32_t& eventWord) override {
    return inner_->waitEvent(stop, eventWord);
  }
  bool modemStatus(std::uint32_t& status) override { return inner_->modemStatus(status); }
  bool clearError(std::uint32_t& errors, std::uint32_t& inQueue) override {
    return inner_->clearError(errors, inQueue);
  }
  std::uint32_t read(void* buffer, std::uint32_t count) override { return inner_->read(buffer, count); }
  std::int32_t write(const void* buffer, std::int32_t count) override {
    // Noted before the port is asked, so the log shows what was requested even if the port takes
    // fewer bytes or fails.
    log_.record("write", std::string(static_cast<const char*>(buffer), static_cast<std::size_t>(count)));
    return inner_->write(buffer, count);
  }

 private:
  std::unique_ptr<platform::SerialDevice> inner_;
  RecordingBackend& log_;
};

}  // namespace

// The current backend is saved before this one is installed; the other way round, open would end
// up calling itself.
RecordingBackend::RecordingBackend() : inner_(platform::serialBackend()) { platform::setSerialBackend(this); }

RecordingBackend::~RecordingBackend() { platform::setSerialBackend(&inner_); }

std::unique_ptr<platform::SerialDevice> RecordingBackend::open(const std::string& name, platform::StopEvent& event,
                                                               int& error) {
  // Recorded before the attempt, so a failed open shows in the log too.
  record("open " + name);
  auto device = inner_.open(name, event, error);
  if (!device) return nullptr;
  return std::make_unique<RecordingDevice>(std::move(device), *this);
}

void RecordingBackend::record(const std::string& event, const std::string& bytes) {
  std::lock_guard lock(mutex_);
  // A write goes into both lists under one lock, keeping them in step: the bytes 44 and 0C give
  // the event "write 44 0C" and a two-byte entry in writes_.
  if (event == "write") {
    std::string text = "write";
    // Unsigned, because a negative char would print as eight hex digits and be cut off; a space,
    // two digits and the terminator just fill hex.
    for (unsigned char c : bytes) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02X", c);
      text += hex;
    }
    events_.push_back(text);
    writes_.push_back(bytes);
  } else {
    events_.push_back(event);
  }
}

std::vector<std::string> RecordingBackend::events() const {
  // The copy is made under the lock, so the caller can read it while recording goes on.
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> RecordingBackend::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

void RecordingBackend::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
  writes_.clear();
}
