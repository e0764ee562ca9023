/*
 * Speaks just enough telnet over a loopback TCP connection to carry raw bytes both ways. send()
 * doubles each 0xFF on the way out; receive() waits against a deadline and hands what it reads to
 * take(), which strips the telnet commands. Option requests are dropped unanswered. The parser's
 * state outlives a call, so a command may be split between two reads.
 */
#include "plain_telnet_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bench {
namespace {

constexpr char kIac = '\xff';
constexpr char kSb = '\xfa';
constexpr char kSe = '\xf0';

bool optionVerb(char c) { return c == '\xfb' || c == '\xfc' || c == '\xfd' || c == '\xfe'; }

}  // namespace

PlainTelnetSocket::~PlainTelnetSocket() {
  if (fd_ >= 0) close(fd_);
}

bool PlainTelnetSocket::connectTo(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
  // Without this, a small request could be held back until earlier data is acknowledged.
  const int on = 1;
  return setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

bool PlainTelnetSocket::send(std::string_view data) {
  escaped_.clear();
  for (char c : data) {
    escaped_.push_back(c);
    if (c == kIac) escaped_.push_back(c);
  }
  for (std::size_t at = 0; at < escaped_.size();) {
    // MSG_NOSIGNAL turns a closed connection into an error here instead of a SIGPIPE, which by
    // default ends the process.
    const ssize_t n = ::send(fd_, escaped_.data() + at, escaped_.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

bool PlainTelnetSocket::receive(std::string& out, std::size_t count, std::chrono::milliseconds bound) {
  const std::size_t wanted = out.size() + count;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  char buffer[64 * 1024];
  while (out.size() < wanted) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    take(buffer, static_cast<std::size_t>(n), out);
  }
  // More than count bytes is a failure too: the surplus is already in out.
  return out.size() == wanted;
}

// Data with IAC IAC as one 0xFF; option requests (IAC verb option) and
// sub-negotiations (IAC SB ... IAC SE) left out.
void PlainTelnetSocket::take(const char* bytes, std::size_t size, std::string& out) {
  for (std::size_t i = 0; i < size; ++i) {
    const char c = bytes[i];
    switch (state_) {
      case State::Data: {
        // Data runs up to the next IAC in one append.
        const void* iac = std::memchr(bytes + i, kIac, size - i);
        const std::size_t end = iac ? static_cast<std::size_t>(static_cast<const char*>(iac) - bytes) : size;
        out.append(bytes + i, end - i);
        // The loop's own increment then steps over the IAC. For 41 FF FF 42, 41 is appended, the
        // second FF is kept as data, and 42 starts a new run.
        i = end;
        if (iac) state_ = State::Command;
        break;
      }
      case State::Command:
        if (c == kIac) {
          out.push_back(c);
          state_ = State::Data;
        } else if (c == kSb) {
          state_ = State::Sub;
        } else {
          state_ = optionVerb(c) ? State::Option : State::Data;
        }
        break;
      case State::Option:
        state_ = State::Data;
        break;
      case State::Sub:
        if (c == kIac) state_ = State::SubCommand;
        break;
      case State::SubCommand:
        // A doubled IAC inside a sub-negotiation goes back to Sub, so an 0xF0 right after it does
        // not end the sub-negotiation.
        state_ = c == kSe ? State::Data : State::Sub;
        break;
    }
  }
}

}  // namespace bench
