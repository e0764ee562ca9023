#pragma once
// Debian's ser2net, started for one test: it serves a tty (a pseudo-terminal
// the test made) through an RFC 2217 accepter on 127.0.0.1, at a port that
// was free, with a configuration file the test wrote. Never its default
// configuration, which serves the machine's own serial ports. Stopped by its
// process id. For the tests and the benchmark of the network port.
#include <sys/types.h>

#include <chrono>
#include <string>

namespace net_test {

struct Ser2netOptions {
  // A new client takes the port from the one connected (else it is refused).
  bool kickOldUser = true;
  // ser2net's wait after the device's bytes before it sends them on (at
  // least 1 ms when on, its default): it hides a client's own cost in a
  // round trip.
  bool charDelay = true;
  // The line ser2net sets as it opens the device, in its own notation.
  std::string line = "9600n81";
  // CLOCAL on the device: without it a tty hangs up when DCD drops, and
  // ser2net ends the connection.
  bool local = true;
  // How long it may take to listen (longer in the test guest, whose one CPU
  // is emulated).
  std::chrono::seconds listenWithin{5};
};

class Ser2netProcess {
 public:
  // Throws std::runtime_error when ser2net cannot be started or never listens.
  explicit Ser2netProcess(const std::string& device, Ser2netOptions options = {});
  ~Ser2netProcess();
  Ser2netProcess(const Ser2netProcess&) = delete;
  Ser2netProcess& operator=(const Ser2netProcess&) = delete;

  int tcpPort() const { return port_; }
  // The component's name for the served port.
  std::string portName() const;
  // Ends it at once, as a crash would: no goodbye to its client.
  void kill();
  // What it printed (-d: its debug output).
  std::string log() const;

  // Whether ser2net can be run here at all.
  static bool installed();

 private:
  void stop(int signal);

  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A TCP port on 127.0.0.1 that nobody listened on a moment ago.
int freeLoopbackPort();

}  // namespace net_test
