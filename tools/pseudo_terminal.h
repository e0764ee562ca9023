// The pseudo-terminal the simulated device sits on, and the symbolic link
// that gives it a stable name. The only file that talks to the tty layer.
#pragma once

#include <string>

namespace tavlo::sim {

// Owns a master/slave pair. The slave is in raw mode.
//
// We keep a descriptor of the slave open for our whole life. Without it the
// master is hung up (poll: POLLHUP, read: EIO) each time the panel closes the
// port, and nothing could tell us when it opens again; and bytes written to
// the master while no one holds the slave are dropped. Holding the slave, the
// panel can close and reopen at will, and a reply queued before it opens
// waits in the slave's input queue. We never read from this descriptor.
class PseudoTerminal {
 public:
  PseudoTerminal();  // throws std::system_error
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int master() const { return master_; }  // non-blocking
  const std::string& slavePath() const { return slavePath_; }

  // Closes both sides: whoever holds the slave sees a hang-up.
  void hangUp();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

// A symbolic link to the slave. Creation replaces a stale link (never another
// kind of file) atomically; destruction removes the link if it still points
// at our slave, so a newer simulator's link survives.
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
