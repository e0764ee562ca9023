#pragma once
// The device behind ser2net for one client's session: a thread on the
// pseudo-terminal's master that echoes each 4-byte request at once, then
// streams to the client when asked, then takes the client's stream and
// answers it, as net_session.h plans. Its own figures are left out: the
// clients time everything from their side.
#include <atomic>
#include <string>
#include <thread>

#include "net_session.h"

namespace bench {

class NetEchoDevice {
 public:
  // Drops what the master holds from an earlier session, then starts.
  NetEchoDevice(int master, const SessionPlan& plan);
  ~NetEchoDevice();  // waits for the thread, which gives up after a bounded wait
  NetEchoDevice(const NetEchoDevice&) = delete;
  NetEchoDevice& operator=(const NetEchoDevice&) = delete;

  // After finish(): whether every step went through with the bytes expected,
  // and else which step failed.
  void finish();
  bool intact() const { return intact_; }
  const std::string& failure() const { return failure_; }

 private:
  void run(int master, SessionPlan plan);

  std::thread thread_;
  bool intact_ = false;
  std::string failure_;
};

}  // namespace bench
