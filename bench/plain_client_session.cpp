// The session of net_session.h on a plain telnet socket, in one thread.
#include <chrono>
#include <thread>

#include "net_clients.h"
#include "plain_telnet_socket.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// Borrows the socket, which must outlive the link; plainSession declares the socket first, so it
// is destroyed last.
class PlainLink : public SessionLink {
 public:
  explicit PlainLink(PlainTelnetSocket& socket) : socket_(socket) {}
  bool send(std::string_view bytes) override { return socket_.send(bytes); }
  bool receive(std::string& out, std::size_t count, std::chrono::milliseconds bound) override {
    return socket_.receive(out, count, bound);
  }

 private:
  PlainTelnetSocket& socket_;
};

}  // namespace

SessionFigures plainSession(int port, const SessionPlan& plan) {
  PlainTelnetSocket socket;
  if (!socket.connectTo(port)) {
    SessionFigures figures;
    figures.failure = "plain: no connection";
    return figures;
  }
  PlainLink link(socket);
  return runSession(link, plan, "plain");
}

std::vector<double> plainConnectMillis(int port, int count) {
  std::vector<double> millis;
  for (int i = 0; i < count; ++i) {
    {
      // The clock covers creating the socket, connecting and setting its option; the inner block
      // then closes the socket before the pause.
      const auto start = Clock::now();
      PlainTelnetSocket socket;
      // With a count of 10 and a failure at the fourth open, three values are returned.
      if (!socket.connectTo(port)) break;
      millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    // Runs after the last open too, which leaves the same gap before whatever connects next.
    std::this_thread::sleep_for(kPauseAfterClose);
  }
  return millis;
}

}  // namespace bench
