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

void configure(TComPort& port, const std::string& url) {
  port.SetPort(url);
  port.SetBaud(kBenchBaud);
  port.SetReceiveMode(rmRAW);
}

// What the receive callback brought, handed out as the session asks; Qt's
// loop runs while it waits.
class ComPortLink : public SessionLink {
 public:
  explicit ComPortLink(TComPort& port) : port_(port) {
    port_.SetReceiveCallBack([this](const std::string& chunk) { arrived_ += chunk; });
  }
  bool send(std::string_view bytes) override {
    port_.Send(bytes);
    return true;
  }
  bool receive(std::string& out, std::size_t count, std::chrono::milliseconds bound) override {
    const std::size_t wanted = out.size() + count;
    const bool done = runQtUntil([&] { return out.size() + arrived_.size() >= wanted; }, Clock::now() + bound);
    out += arrived_;
    arrived_.clear();
    return done;
  }

 private:
  TComPort& port_;
  std::string arrived_;
};

}  // namespace

SessionFigures comPortSession(const std::string& url, const SessionPlan& plan) {
  TComPort port;
  configure(port, url);
  ComPortLink link(port);
  try {
    port.Open();
  } catch (const EComError& e) {
    SessionFigures figures;
    figures.failure = std::string("TComPort: Open failed: ") + e.what();
    return figures;
  }
  return runSession(link, plan, "TComPort");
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
