// The session of net_session.h on a plain telnet socket, in one thread.
#include <chrono>
#include <thread>

#include "net_clients.h"
#include "plain_telnet_socket.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double kibPerSecond(std::size_t bytes, Clock::duration took) {
  return static_cast<double>(bytes) / 1024.0 / std::chrono::duration<double>(took).count();
}

}  // namespace

SessionFigures plainSession(int port, const SessionPlan& plan) {
  SessionFigures figures;
  PlainTelnetSocket socket;
  if (!socket.connectTo(port)) {
    figures.failure = "plain: no connection";
    return figures;
  }
  std::string reply;
  for (int i = 0; i < plan.warmUp + plan.trips; ++i) {
    const std::string request = tripRequest(i);
    reply.clear();
    const auto start = Clock::now();
    if (!socket.send(request) || !socket.receive(reply, request.size(), kStepBound) || reply != request) {
      figures.failure = "plain: round trip " + std::to_string(i) + " failed";
      return figures;
    }
    const auto took = Clock::now() - start;
    if (i >= plan.warmUp) figures.tripMicros.push_back(std::chrono::duration<double, std::micro>(took).count());
  }

  const std::string data = streamData(plan.streamBytes);
  std::string got;
  got.reserve(data.size());
  auto start = Clock::now();
  if (!socket.send(kStreamDownTrigger) || !socket.receive(got, data.size(), kStepBound) || got != data) {
    figures.failure = "plain: the device's stream did not arrive whole";
    return figures;
  }
  figures.downKiBPerSecond = kibPerSecond(data.size(), Clock::now() - start);

  got.clear();
  start = Clock::now();
  if (!socket.send(data) || !socket.receive(got, kStreamUpDone.size(), kStepBound) || got != kStreamUpDone) {
    figures.failure = "plain: the device did not take the stream";
    return figures;
  }
  figures.upKiBPerSecond = kibPerSecond(data.size(), Clock::now() - start);
  figures.intact = true;
  return figures;
}

std::vector<double> plainConnectMillis(int port, int count) {
  std::vector<double> millis;
  for (int i = 0; i < count; ++i) {
    {
      const auto start = Clock::now();
      PlainTelnetSocket socket;
      if (!socket.connectTo(port)) break;
      millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::this_thread::sleep_for(kPauseAfterClose);
  }
  return millis;
}

}  // namespace bench
