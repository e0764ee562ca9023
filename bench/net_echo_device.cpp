/*
 * Plays the device's half of a session on its own thread, in the order runSession follows on the
 * client's side. The constructor empties the master and starts the thread; run() stops at the
 * first step that fails and stores the reason. The results are plain members, so read them after
 * finish() has joined the thread.
 */
#include "net_echo_device.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "pty_pair.h"

namespace bench {

using tavlo::pty::readExactly;
using tavlo::pty::writeAll;

NetEchoDevice::NetEchoDevice(int master, const SessionPlan& plan) {
  char stale[4096];
  // Relies on a non-blocking master: once it is empty, a blocking read would wait here.
  while (read(master, stale, sizeof stale) > 0) {
  }
  thread_ = std::thread(&NetEchoDevice::run, this, master, plan);
}

NetEchoDevice::~NetEchoDevice() { finish(); }

void NetEchoDevice::finish() {
  if (thread_.joinable()) thread_.join();
}

void NetEchoDevice::run(int master, SessionPlan plan) {
  char request[4];
  // The count must match runSession's, 350 with the defaults: the trigger is 4 bytes too, so one
  // trip more here would echo it.
  for (int i = 0; i < plan.warmUp + plan.trips; ++i) {
    if (!readExactly(master, request, sizeof request, kStepBound) ||
        !writeAll(master, request, sizeof request, kStepBound)) {
      failure_ = "device: round trip " + std::to_string(i) + " never completed";
      return;
    }
  }
  const std::string data = streamData(plan.streamBytes);
  std::string trigger(kStreamDownTrigger.size(), '\0');
  if (!readExactly(master, trigger.data(), trigger.size(), kStepBound) || trigger != kStreamDownTrigger) {
    failure_ = "device: no request for its stream";
    return;
  }
  if (!writeAll(master, data.data(), data.size(), kStepBound)) {
    failure_ = "device: its stream did not go out";
    return;
  }
  std::string got;
  got.reserve(data.size());
  char piece[4096];
  const auto until = std::chrono::steady_clock::now() + kStepBound;
  // Read as it comes, so that a stream cut short says how far it got.
  while (got.size() < data.size() && std::chrono::steady_clock::now() < until) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    // Capped at what is still missing, so got never outgrows data and the mismatch below stays in
    // range.
    const ssize_t n = read(master, piece, std::min(sizeof piece, data.size() - got.size()));
    if (n > 0) got.append(piece, static_cast<std::size_t>(n));
  }
  if (got != data.substr(0, got.size()) || got.size() != data.size()) {
    // If 5000 bytes came and the first wrong one is at 4096, this reports 5000 of 1048576, as sent
    // up to byte 4096.
    const auto differs = std::mismatch(got.begin(), got.end(), data.begin()).first - got.begin();
    failure_ = "device: the client's stream arrived as " + std::to_string(got.size()) + " of " +
               std::to_string(data.size()) + " bytes, as sent up to byte " + std::to_string(differs);
    return;
  }
  if (!writeAll(master, kStreamUpDone.data(), kStreamUpDone.size(), kStepBound)) {
    failure_ = "device: its answer to the stream did not go out";
    return;
  }
  intact_ = true;
}

}  // namespace bench
