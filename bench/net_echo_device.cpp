#include "net_echo_device.h"

#include <unistd.h>

#include "pty_pair.h"

namespace bench {

using tavlo::pty::readExactly;
using tavlo::pty::writeAll;

NetEchoDevice::NetEchoDevice(int master, const SessionPlan& plan) {
  char stale[4096];
  while (read(master, stale, sizeof stale) > 0) {
  }
  thread_ = std::thread(&NetEchoDevice::run, this, master, plan);
}

NetEchoDevice::~NetEchoDevice() { finish(); }

void NetEchoDevice::finish() {
  if (thread_.joinable()) thread_.join();
}

void NetEchoDevice::run(int master, SessionPlan plan) {
  // A Python client takes half a second to open before its first request.
  constexpr std::chrono::seconds kBound{20};
  char request[4];
  for (int i = 0; i < plan.warmUp + plan.trips; ++i) {
    if (!readExactly(master, request, sizeof request, kBound) || !writeAll(master, request, sizeof request, kBound)) {
      failure_ = "device: round trip " + std::to_string(i) + " never completed";
      return;
    }
  }
  const std::string data = streamData(plan.streamBytes);
  std::string trigger(kStreamDownTrigger.size(), '\0');
  if (!readExactly(master, trigger.data(), trigger.size(), kBound) || trigger != kStreamDownTrigger) {
    failure_ = "device: no request for its stream";
    return;
  }
  if (!writeAll(master, data.data(), data.size(), kBound)) {
    failure_ = "device: its stream did not go out";
    return;
  }
  std::string got(data.size(), '\0');
  if (!readExactly(master, got.data(), got.size(), kBound)) {
    failure_ = "device: the client's stream did not arrive whole";
    return;
  }
  if (got != data) {
    failure_ = "device: the client's stream arrived changed";
    return;
  }
  if (!writeAll(master, kStreamUpDone.data(), kStreamUpDone.size(), kBound)) {
    failure_ = "device: its answer to the stream did not go out";
    return;
  }
  intact_ = true;
}

}  // namespace bench
