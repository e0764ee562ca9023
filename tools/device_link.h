// The symbolic link that gives the simulator's pseudo-terminal a stable name,
// the path the panel is built to open.
#pragma once

#include <string>

namespace tavlo::sim {

// Creation replaces a stale link (never another kind of file) atomically;
// destruction removes the link if it still points at our slave, so a newer
// simulator's link survives.
class DeviceLink {
 public:
  DeviceLink(std::string path, const std::string& target);  // throws std::system_error
  ~DeviceLink();
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

 private:
  std::string path_;
  std::string target_;
};

}  // namespace tavlo::sim
