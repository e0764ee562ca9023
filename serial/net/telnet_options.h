#pragma once
// Which telnet options are in force on a connection to a serial port server,
// and the answers the client owes the server's negotiations (RFC 854's rules,
// RFC 1143's loop prevention in its simple form: a request is answered only
// when it would change the option's state, and an answer to a request of our
// own is not answered again).
//
// The client wants, both ways, BINARY (every byte is data, CR included) and
// SUPPRESS-GO-AHEAD, and for itself COM-PORT-OPTION (RFC 2217: the client
// WILL, the server DO). Every other option is refused.
#include <array>
#include <cstdint>
#include <string>

namespace platform::net {

constexpr std::uint8_t kOptionSuppressGoAhead = 3;

class TelnetOptions {
 public:
  // What the client sends as it connects: its requests for every option it wants.
  std::string opening();
  // The answer to the server's verb (kWill, kWont, kDo, kDont) for option;
  // empty when none is owed.
  std::string answer(std::uint8_t verb, std::uint8_t option);

  // In force on the client's side (it WILL) or the server's (it WILL).
  bool ours(std::uint8_t option) const { return us_[option].on; }
  bool servers(std::uint8_t option) const { return him_[option].on; }
  // The server has answered (or asked for) the option on that side.
  bool oursSettled(std::uint8_t option) const { return !us_[option].asked; }
  bool serversSettled(std::uint8_t option) const { return !him_[option].asked; }

 private:
  struct Side {
    bool on = false;
    bool asked = false;  // a request of ours waits for its answer
  };
  static bool wantedOurs(std::uint8_t option);
  static bool wantedServers(std::uint8_t option);
  // An offer or a request of the peer's for this side: agree (true) or refuse.
  static std::string take(Side& side, bool wanted, std::uint8_t agree, std::uint8_t refuse, std::uint8_t option);
  // The peer refused, or turned the option off.
  static std::string drop(Side& side, std::uint8_t confirm, std::uint8_t option);

  std::array<Side, 256> us_{};
  std::array<Side, 256> him_{};
};

}  // namespace platform::net
