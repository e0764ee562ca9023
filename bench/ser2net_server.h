#pragma once
// Debian's ser2net for serial-bench-net: serves a pseudo-terminal's slave
// through an RFC 2217 accepter on 127.0.0.1, at a port that was free, with
// a configuration file written here (never its default one, which serves
// the machine's own serial ports); stopped by its process id. As the
// network tests start it, with one choice more: ser2net's wait after the
// device's bytes before it sends them on (chardelay, on by default: at
// least 1 ms), which hides any client's own cost in a round trip.
#include <sys/types.h>

#include <string>

namespace bench {

class Ser2netServer {
 public:
  // Throws std::runtime_error, with what ser2net printed, when it never listens.
  Ser2netServer(const std::string& device, bool charDelay);
  ~Ser2netServer();
  Ser2netServer(const Ser2netServer&) = delete;
  Ser2netServer& operator=(const Ser2netServer&) = delete;

  int tcpPort() const { return port_; }
  std::string portName() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

  // Whether ser2net can be run here at all.
  static bool installed();

 private:
  std::string log() const;

  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace bench
