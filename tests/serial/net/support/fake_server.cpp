/*
 * Plays the server side of a telnet serial connection on loopback, one client per server object,
 * so a test decides which bytes go back and when. The constructor listens and starts a thread that
 * accepts a client, runs the script on it and closes the connection. Reads poll the client socket
 * together with an eventfd; the destructor writes to that eventfd and joins the thread. The
 * remaining functions are the protocol half: splitClientBytes parses raw bytes, an Answerer turns
 * a request into a reply, and serveUntil loops over the two.
 */
#include "support/fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace net_test {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so 0.3 ms left becomes 1 and poll still waits instead of returning at once. A passed
// end gives 0, since poll takes a negative timeout as no limit.
int millisecondsUntil(Clock::time_point end) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

void FakeConnection::send(std::string_view bytes, std::chrono::milliseconds pause) {
  if (fd_ < 0) return;
  if (pause.count() == 0) {
    // The kernel may take just part of the bytes; the rest goes in the next round. MSG_NOSIGNAL
    // makes a closed peer an error return, where a SIGPIPE would end the test process.
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return;
  }
  for (const char c : bytes) {
    if (::send(fd_, &c, 1, MSG_NOSIGNAL) != 1) return;
    std::this_thread::sleep_for(pause);
  }
}

bool FakeConnection::readable(Clock::time_point end) {
  pollfd waits[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
  const bool ready = poll(waits, 2, millisecondsUntil(end)) > 0;
  // Nothing reads the eventfd, so it stays readable and later waits end at once too.
  if (waits[1].revents) over_ = true;
  return ready && !over_;
}

// An empty needle never counts as found, so the loop reads until the time is up or the connection
// is over.
std::string FakeConnection::receiveFor(std::chrono::milliseconds time) { return receiveUntil({}, time); }

std::string FakeConnection::receiveUntil(std::string_view needle, std::chrono::milliseconds bound) {
  std::string got;
  const auto end = Clock::now() + bound;
  while (fd_ >= 0 && (needle.empty() || got.find(needle) == std::string::npos)) {
    if (!readable(end)) break;
    char piece[4096];
    const ssize_t n = recv(fd_, piece, sizeof piece, 0);
    if (n <= 0) {
      over_ = true;
      break;
    }
    got.append(piece, static_cast<std::size_t>(n));
  }
  return got;
}

void FakeConnection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool FakeConnection::awaitClientClose(std::chrono::milliseconds bound) {
  const auto end = Clock::now() + bound;
  while (fd_ >= 0) {
    if (!readable(end)) return false;
    char piece[4096];
    const ssize_t n = recv(fd_, piece, sizeof piece, 0);
    if (n <= 0) return true;
  }
  return false;
}

FakeServer::FakeServer(std::function<void(FakeConnection&)> script, bool accept) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // sin_port stays 0: bind picks a free port, and getsockname reads it back for portName().
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 || listen(listener_, 4) != 0)
    throw std::runtime_error("fake server: cannot listen on 127.0.0.1");
  port_ = ntohs(address.sin_port);
  stopFd_ = eventfd(0, EFD_CLOEXEC);
  // The kernel completes connections into the listen backlog by itself, so a client can connect
  // here and then hears nothing.
  if (!accept) return;
  thread_ = std::thread([this, script = std::move(script)] {
    pollfd waits[2] = {{listener_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (poll(waits, 2, 30'000) <= 0 || waits[1].revents) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    FakeConnection connection(fd, stopFd_);
    script(connection);
    connection.close();
  });
}

FakeServer::~FakeServer() {
  // Adding 1 to a fresh eventfd's counter cannot fail; GCC wants the result
  // taken all the same.
  const std::uint64_t one = 1;
  const ssize_t written = ::write(stopFd_, &one, sizeof one);
  static_cast<void>(written);
  // Joined before the descriptors are closed, because the thread may still be polling them.
  if (thread_.joinable()) thread_.join();
  ::close(stopFd_);
  ::close(listener_);
}

std::string serverGreeting() {
  // WILL/DO suppress-go-ahead, WILL echo, DONT echo, DO/WILL binary, DO com-port.
  const unsigned char bytes[] = {255, 251, 3,   255, 253, 3,   255, 251, 1,   255, 254,
                                 1,   255, 253, 0,   255, 251, 0,   255, 253, 44};
  // The length is passed because the array holds zero bytes, at which a C string would end.
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

std::string serverReport(unsigned char command, std::string_view value) {
  // Command 101 with value 0 0 37 128 becomes 255 250 44 101 0 0 37 128 255 240. The value is
  // escaped so that a 255 in it cannot be read as the start of a command.
  return std::string{'\xff', '\xfa', 44, static_cast<char>(command)} + escaped(value) + "\xff\xf0";
}

}  // namespace net_test

namespace net_test {

ClientBytes splitClientBytes(std::string_view raw) {
  ClientBytes out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto byte = static_cast<unsigned char>(raw[i]);
    if (byte != 255 || i + 1 >= raw.size()) {
      out.data.push_back(raw[i]);
      continue;
    }
    const auto command = static_cast<unsigned char>(raw[i + 1]);
    if (command == 255) {
      out.data.push_back(raw[i]);
      ++i;
    } else if (command >= 251 && command <= 254) {
      if (i + 2 >= raw.size()) break;
      i += 2;
    } else if (command == 250) {
      std::string payload;
      std::size_t j = i + 2;
      const bool comPort = j < raw.size() && static_cast<unsigned char>(raw[j]) == 44;
      // For 255 250 44 1 5 255 240 the payload is 1 5, and i ends on the 240. Stepping over the
      // second byte of a doubled 255 keeps 255 255 240 inside a payload from passing for the end.
      for (++j; j + 1 < raw.size() && !(raw[j] == '\xff' && raw[j + 1] == '\xf0'); ++j) {
        payload.push_back(raw[j]);
        if (raw[j] == '\xff') ++j;  // a doubled IAC
      }
      if (j + 1 >= raw.size()) break;  // not ended yet: the rest comes later
      if (comPort) out.requests.push_back(payload);
      i = j + 1;
    } else {
      ++i;
    }
  }
  return out;
}

std::string escaped(std::string_view data) {
  std::string out;
  for (const char c : data) {
    out.push_back(c);
    if (c == '\xff') out.push_back(c);
  }
  return out;
}

Answerer agreeing(Answers answers) {
  return [answers](std::string_view request) -> std::string {
    // Needs a request of at least one byte; serveUntil skips empty ones. Request 1 is answered as
    // 101.
    const bool lineSetting = request[0] >= 1 && request[0] <= 4;
    if (answers == Answers::All || (answers == Answers::LineSettings && lineSetting))
      return serverReport(static_cast<unsigned char>(request[0] + 100), request.substr(1));
    return {};
  };
}

ClientBytes serveUntil(FakeConnection& connection, std::string_view until, const Answerer& answer,
                       std::chrono::milliseconds bound) {
  std::string raw;
  std::size_t answered = 0;
  const auto end = Clock::now() + bound;
  ClientBytes seen;
  while (Clock::now() < end && !connection.over()) {
    raw += connection.receiveFor(std::chrono::milliseconds(20));
    // The whole stream is parsed again each round, so a request cut between two reads is seen once
    // its rest arrives. The count in answered keeps earlier requests from getting a second reply.
    seen = splitClientBytes(raw);
    for (; answered < seen.requests.size(); ++answered) {
      const std::string& request = seen.requests[answered];
      if (!request.empty()) connection.send(answer(request));
    }
    if (!until.empty() && seen.data.find(until) != std::string::npos) break;
  }
  return seen;
}

}  // namespace net_test
