#pragma once
// A serial backend that opens ports through the real (POSIX) one and records,
// in order, every open, DTR/RTS change and write the panel asks for.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "posix/serial_device.h"

class RecordingBackend : public platform::SerialBackend {
 public:
  RecordingBackend();            // installs itself
  ~RecordingBackend() override;  // puts the previous backend back

  std::unique_ptr<platform::SerialDevice> open(const std::string& name, platform::StopEvent& event,
                                               int& error) override;

  // "open <name>", "SetDtr", "ClearDtr", "SetRts", "ClearRts", "write <hex bytes>".
  std::vector<std::string> events() const;
  // Only the writes, one string of bytes per write call.
  std::vector<std::string> writes() const;
  void clear();

  void record(const std::string& event, const std::string& bytes = {});

 private:
  platform::SerialBackend& inner_;
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::string> writes_;
};
