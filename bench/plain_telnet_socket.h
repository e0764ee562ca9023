#pragma once
// The floor for a client of ser2net: a TCP socket to its RFC 2217 accepter
// with as little telnet as still carries every byte. It negotiates nothing
// (ser2net offers binary mode both ways and sends data unchanged without an
// answer), doubles 0xFF in what it sends and takes the server's commands out
// of what it receives.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bench {

class PlainTelnetSocket {
 public:
  PlainTelnetSocket() = default;
  ~PlainTelnetSocket();
  PlainTelnetSocket(const PlainTelnetSocket&) = delete;
  PlainTelnetSocket& operator=(const PlainTelnetSocket&) = delete;

  // To 127.0.0.1:port, with TCP_NODELAY as the other clients set it.
  bool connectTo(int port);
  bool send(std::string_view data);
  // Appends exactly count data bytes to out; false when bound passed first
  // or the connection ended.
  bool receive(std::string& out, std::size_t count, std::chrono::milliseconds bound);

 private:
  void take(const char* bytes, std::size_t size, std::string& out);

  int fd_ = -1;
  // Where the telnet reader stands between reads.
  enum class State { Data, Command, Option, Sub, SubCommand };
  State state_ = State::Data;
  std::string escaped_;
};

}  // namespace bench
