// The session of net_session.h on TComPort, in raw mode, its receive
// callback run by Qt's event loop through the panel's hand-over pump.
#include <chrono>
#include <cstdio>
#include <thread>

#include "com_port.h"
#include "net_clients.h"
#include "qt_wait.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double kibPerSecond(std::size_t bytes, Clock::duration took) {
  return static_cast<double>(bytes) / 1024.0 / std::chrono::duration<double>(took).count();
}

void configure(TComPort& port, const std::string& url) {
  port.SetPort(url);
  port.SetBaud(kBenchBaud);
  port.SetReceiveMode(rmRAW);
}

}  // namespace

SessionFigures comPortSession(const std::string& url, const SessionPlan& plan) {
  SessionFigures figures;
  TComPort port;
  configure(port, url);
  std::string got;
  port.SetReceiveCallBack([&](const std::string& chunk) { got += chunk; });
  try {
    port.Open();
  } catch (const EComError& e) {
    figures.failure = std::string("TComPort: Open failed: ") + e.what();
    return figures;
  }
  const auto arrived = [&](std::size_t size, Clock::time_point start) {
    return runQtUntil([&] { return got.size() >= size; }, start + kStepBound);
  };
  for (int i = 0; i < plan.warmUp + plan.trips; ++i) {
    const std::string request = tripRequest(i);
    got.clear();
    const auto start = Clock::now();
    port.Send(request);
    if (!arrived(request.size(), start) || got != request) {
      figures.failure = "TComPort: round trip " + std::to_string(i) + " failed";
      return figures;
    }
    const auto took = Clock::now() - start;
    if (i >= plan.warmUp) figures.tripMicros.push_back(std::chrono::duration<double, std::micro>(took).count());
  }

  const std::string data = streamData(plan.streamBytes);
  got.clear();
  got.reserve(data.size());
  auto start = Clock::now();
  port.Send(kStreamDownTrigger);
  if (!arrived(data.size(), start) || got != data) {
    figures.failure = "TComPort: the device's stream did not arrive whole";
    return figures;
  }
  figures.downKiBPerSecond = kibPerSecond(data.size(), Clock::now() - start);

  got.clear();
  start = Clock::now();
  port.Send(data);
  if (!arrived(kStreamUpDone.size(), start) || got != kStreamUpDone) {
    figures.failure = "TComPort: the device did not take the stream";
    return figures;
  }
  figures.upKiBPerSecond = kibPerSecond(data.size(), Clock::now() - start);
  figures.intact = true;
  return figures;
}

std::vector<double> comPortOpenMillis(const std::string& url, int count) {
  std::vector<double> millis;
  for (int i = 0; i < count; ++i) {
    TComPort port;
    configure(port, url);
    try {
      const auto start = Clock::now();
      port.Open();
      millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    } catch (const EComError& e) {
      std::fprintf(stderr, "TComPort: Open failed: %s\n", e.what());
      break;
    }
    port.Close();
    std::this_thread::sleep_for(kPauseAfterClose);
  }
  return millis;
}

}  // namespace bench
