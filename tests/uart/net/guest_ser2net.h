#pragma once
// Debian's ser2net inside the test guest, in front of one of the guest's
// serial ports: an RFC 2217 accepter on the guest's own 127.0.0.1, at a port
// that was free, with a configuration file written under the guest's /tmp.
// Never the package's default configuration, which serves the machine's own
// ports. Stopped by its process id.
#include <string>

#include "support/ser2net_process.h"

namespace net_guest {

struct Ser2netSetup {
  std::string device;            // /dev/ttyS1, /dev/ttyUSB0, /dev/ttyACM0
  std::string line = "9600n81";  // the line ser2net sets as it opens the device
  // CLOCAL on the device: without it the tty hangs up when DCD drops, and
  // ser2net ends the connection.
  bool local = false;
};

class GuestSer2net {
 public:
  // Prepares the guest's loopback (prepareLoopback), then starts ser2net.
  // Throws std::runtime_error (with what ser2net printed) when it never listens.
  explicit GuestSer2net(const Ser2netSetup& setup);

  // rfc2217://127.0.0.1:PORT
  const std::string& portName() const { return name_; }
  // What it printed so far (-d: its debug output).
  std::string log() const { return server_.log(); }

 private:
  net_test::Ser2netProcess server_;
  std::string name_;
};

// The guest boots with lo down; a socket on 127.0.0.1 needs it up. And the
// resolver's AI_ADDRCONFIG, which ser2net's library asks for, finds no IPv4
// address on a machine whose only one is 127.0.0.1 (seen: "Unable to find a
// valid name on the name server" for its accepter 127.0.0.1): lo gets
// 127.0.0.2 beside it. Throws std::runtime_error when the kernel refuses.
void prepareLoopback();

}  // namespace net_guest
