/*
 * Drives the client's half of a session over a SessionLink, so that different connections can be
 * timed by the same code. Round trips come first, then the stream down, then the stream up, as the
 * echo device expects them. The first step that fails ends the session, with intact still false
 * and the figures gathered so far kept.
 */
#include "net_session.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double kibPerSecond(std::size_t bytes, Clock::duration took) {
  return static_cast<double>(bytes) / 1024.0 / std::chrono::duration<double>(took).count();
}

}  // namespace

// Low byte first: trip 255 gives 'R', 0xFF, 0x00 and a newline, and the zero byte counts as data.
std::string tripRequest(int i) { return {'R', static_cast<char>(i & 0xFF), static_cast<char>((i >> 8) & 0xFF), '\n'}; }

std::string streamData(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i & 0xFF);
  return data;
}

SessionFigures runSession(SessionLink& link, const SessionPlan& plan, const std::string& client) {
  SessionFigures figures;
  std::string reply;
  for (int i = 0; i < plan.warmUp + plan.trips; ++i) {
    const std::string request = tripRequest(i);
    reply.clear();
    const auto start = Clock::now();
    // A link may append more than was asked for, so the comparison also catches surplus bytes.
    if (!link.send(request) || !link.receive(reply, request.size(), kStepBound) || reply != request) {
      figures.failure = client + ": round trip " + std::to_string(i) + " failed";
      return figures;
    }
    const auto took = Clock::now() - start;
    if (i >= plan.warmUp) figures.tripMicros.push_back(std::chrono::duration<double, std::micro>(took).count());
  }

  const std::string data = streamData(plan.streamBytes);
  std::string got;
  got.reserve(data.size());
  auto start = Clock::now();
  if (!link.send(kStreamDownTrigger) || !link.receive(got, data.size(), kStepBound) || got != data) {
    figures.failure = client + ": the device's stream did not arrive whole";
    return figures;
  }
  figures.downKiBPerSecond = kibPerSecond(data.size(), Clock::now() - start);

  got.clear();
  start = Clock::now();
  // Timed until the answer is in, since send may return while bytes are still on their way.
  if (!link.send(data) || !link.receive(got, kStreamUpDone.size(), kStepBound) || got != kStreamUpDone) {
    figures.failure = client + ": the device did not take the stream";
    return figures;
  }
  figures.upKiBPerSecond = kibPerSecond(data.size(), Clock::now() - start);
  figures.intact = true;
  return figures;
}

}  // namespace bench
