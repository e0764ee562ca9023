#pragma once
// A serial port server that plays a script, for what ser2net never does:
// options left unanswered, commands cut byte by byte, overlong or garbled
// sub-negotiations, a close in the middle of the negotiation. It listens on
// 127.0.0.1 and runs the script on its own thread for the first client.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace net_test {

// The script's end of the connection. Every call is bounded; none throws.
class FakeConnection {
 public:
  // stopFd: readable once the server is being destroyed, which ends every wait.
  FakeConnection(int fd, int stopFd) : fd_(fd), stopFd_(stopFd) {}
  // Sends bytes; with a pause, each byte alone (TCP_NODELAY), the pause after each.
  void send(std::string_view bytes, std::chrono::milliseconds pause = std::chrono::milliseconds(0));
  // What the client sent within the time (all of it, raw).
  std::string receiveFor(std::chrono::milliseconds time);
  // Reads until what came holds needle, or the bound passed; everything read.
  std::string receiveUntil(std::string_view needle, std::chrono::milliseconds bound = std::chrono::seconds(5));
  // Ends the connection (the client reads its end).
  void close();
  // Waits until the client has closed, up to the bound; true if it did.
  bool awaitClientClose(std::chrono::milliseconds bound);
  // The client closed, or the server is being destroyed: no wait will end otherwise.
  bool over() const { return over_; }

 private:
  // Waits for fd_ to be readable; false at the bound or the server's end.
  bool readable(std::chrono::steady_clock::time_point end);

  int fd_;
  int stopFd_;
  bool over_ = false;
};

class FakeServer {
 public:
  // Listens at once; the script runs when a client connects. A listener
  // that never accepts: a null script and accept false.
  explicit FakeServer(std::function<void(FakeConnection&)> script, bool accept = true);
  ~FakeServer();  // ends the script's waits, and waits for its end
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  std::string portName() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

 private:
  int listener_ = -1;
  int port_ = 0;
  int stopFd_ = -1;  // tells the thread to give up waiting for a client
  std::thread thread_;
};

// ser2net's greeting, as a server agreeing to everything the client wants sends it.
std::string serverGreeting();
// A COM-PORT-OPTION sub-negotiation from the server: command (already +100) and value.
std::string serverReport(unsigned char command, std::string_view value);

}  // namespace net_test

namespace net_test {

// What the client sent, told apart as a server would.
struct ClientBytes {
  std::string data;                   // data bytes, IAC IAC made one
  std::vector<std::string> requests;  // COM-PORT-OPTION payloads: command and value
};
ClientBytes splitClientBytes(std::string_view raw);

// What a scripted server sends back for one COM-PORT-OPTION request (its
// payload: command and value); empty for no answer.
using Answerer = std::function<std::string(std::string_view request)>;

// Which requests a server that agrees answers (command + 100, the value
// echoed back): none, the four line settings, or all.
enum class Answers { None, LineSettings, All };
Answerer agreeing(Answers answers);

// Answers each COM-PORT-OPTION request as it comes, until the client's data
// holds until or the bound passed. Returns all the client sent meanwhile.
ClientBytes serveUntil(FakeConnection& connection, std::string_view until, const Answerer& answer,
                       std::chrono::milliseconds bound = std::chrono::seconds(10));
inline ClientBytes serveUntil(FakeConnection& connection, std::string_view until, Answers answers,
                              std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  return serveUntil(connection, until, agreeing(answers), bound);
}
// Data bytes as a server sends them: IAC doubled.
std::string escaped(std::string_view data);

}  // namespace net_test
