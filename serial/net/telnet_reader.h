#pragma once
// The receiving side of a telnet connection (RFC 854) as a serial port over
// the network uses it: what the peer sends is data bytes with its commands
// mixed in. The reader takes the bytes as reads bring them, split anywhere
// (a command may end in the next read, one byte at a time), and gives back
// the data bytes, with a doubled IAC made one, and each complete option
// negotiation and sub-negotiation.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::net {

// Telnet's command bytes and the options a serial port speaks.
constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kOptionBinary = 0;
constexpr std::uint8_t kOptionComPort = 44;  // RFC 2217

class TelnetCommands {
 public:
  virtual ~TelnetCommands() = default;
  // verb is kWill, kWont, kDo or kDont.
  virtual void negotiation(std::uint8_t verb, std::uint8_t option) = 0;
  // The bytes between IAC SB option and IAC SE, IAC IAC made one.
  virtual void subnegotiation(std::uint8_t option, std::string_view payload) = 0;
};

class TelnetReader {
 public:
  // Longer sub-negotiations are dropped whole: no option this port speaks
  // sends more than a few bytes, and a peer that never ends one must not make
  // the reader grow without bound.
  static constexpr std::size_t kMostSubnegotiation = 64;

  // Appends the data bytes of input to data, in order, and reports each
  // command that input completes to commands. Other commands (NOP, a go
  // ahead, an interrupt) carry nothing for a serial port and are skipped.
  void feed(std::string_view input, std::string& data, TelnetCommands& commands);

  // Until the peer sends binary, a CR it sends as data is followed by a NUL
  // that is no data byte (RFC 854): it is dropped.
  void setPeerSendsBinary(bool binary) { peerBinary_ = binary; }

 private:
  enum class State : std::uint8_t { Data, DataCr, Iac, Verb, SubOption, Sub, SubIac };
  // After an IAC, a byte other than IAC: the command it begins.
  void startCommand(std::uint8_t byte);
  void keepSubByte(char c);

  State state_ = State::Data;
  bool peerBinary_ = false;
  std::uint8_t verb_ = 0;
  std::uint8_t subOption_ = 0;
  bool subTooLong_ = false;
  std::string sub_;
};

// Bytes as telnet sends them inside a command: every IAC doubled.
void appendEscaped(std::string_view data, std::string& out);
// Data bytes as telnet sends them: every IAC doubled and, until the peer
// takes them as binary, every CR followed by a NUL (RFC 854).
void appendData(std::string_view data, std::string& out, bool binary);
// How many of data's bytes the first sent bytes of appendData's output carry whole.
std::size_t dataBytesIn(std::string_view data, std::size_t sent, bool binary);
// IAC verb option.
std::string negotiation(std::uint8_t verb, std::uint8_t option);
// IAC SB option payload IAC SE, the payload's IACs doubled.
std::string subnegotiation(std::uint8_t option, std::string_view payload);

}  // namespace platform::net
