#pragma once
// RFC 2217's COM-PORT-OPTION from the client's side: the sub-negotiations
// that set up a remote serial port and drive its lines, and what the
// server's answers and notifications say. Every request is answered with
// the same command plus 100; a value of 0 in a setting asks for the value in
// force without changing it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::net {

enum class ComPortCommand : std::uint8_t {
  SetBaudrate = 1,
  SetDatasize = 2,
  SetParity = 3,
  SetStopsize = 4,
  SetControl = 5,
  NotifyLinestate = 6,
  NotifyModemstate = 7,
  FlowcontrolSuspend = 8,
  FlowcontrolResume = 9,
  SetLinestateMask = 10,
  SetModemstateMask = 11,
  PurgeData = 12,
};
constexpr std::uint8_t kServerAnswer = 100;

// SET-CONTROL values a client sends.
namespace control {
constexpr std::uint8_t kNoFlowControl = 1;
constexpr std::uint8_t kBreakOn = 5;
constexpr std::uint8_t kBreakOff = 6;
constexpr std::uint8_t kDtrOn = 8;
constexpr std::uint8_t kDtrOff = 9;
constexpr std::uint8_t kRtsOn = 11;
constexpr std::uint8_t kRtsOff = 12;
}  // namespace control

// PURGE-DATA values.
namespace purge {
constexpr std::uint8_t kReceive = 1;
constexpr std::uint8_t kTransmit = 2;
constexpr std::uint8_t kBoth = 3;
}  // namespace purge

// NOTIFY-MODEMSTATE bits: the levels, and which changed since the last notice.
namespace modem {
constexpr std::uint8_t kCarrier = 0x80;
constexpr std::uint8_t kRing = 0x40;
constexpr std::uint8_t kDsr = 0x20;
constexpr std::uint8_t kCts = 0x10;
constexpr std::uint8_t kCarrierChanged = 0x08;
constexpr std::uint8_t kRingTrailingEdge = 0x04;
constexpr std::uint8_t kDsrChanged = 0x02;
constexpr std::uint8_t kCtsChanged = 0x01;
}  // namespace modem

// NOTIFY-LINESTATE bits.
namespace line {
constexpr std::uint8_t kTimeout = 0x80;
constexpr std::uint8_t kShiftRegisterEmpty = 0x40;
constexpr std::uint8_t kHoldingRegisterEmpty = 0x20;
constexpr std::uint8_t kBreak = 0x10;
constexpr std::uint8_t kFramingError = 0x08;
constexpr std::uint8_t kParityError = 0x04;
constexpr std::uint8_t kOverrun = 0x02;
constexpr std::uint8_t kDataReady = 0x01;
}  // namespace line

// IAC SB 44 command value IAC SE, ready to send.
std::string comPortRequest(ComPortCommand command, std::string_view value);
std::string comPortRequest(ComPortCommand command, std::uint8_t value);
// SET-BAUDRATE with its four bytes in network order.
std::string setBaudrateRequest(std::uint32_t baud);

// What the server has said of its port, one sub-negotiation at a time.
struct RemotePortState {
  std::optional<std::uint32_t> baud;
  std::optional<std::uint8_t> dataSize;
  std::optional<std::uint8_t> parity;    // 1 none, 2 odd, 3 even, 4 mark, 5 space
  std::optional<std::uint8_t> stopSize;  // 1 one, 2 two, 3 one and a half
  std::optional<std::uint8_t> control;   // the last SET-CONTROL answer
  std::optional<std::uint8_t> purged;    // the last PURGE-DATA answer
};

enum class ServerReport : std::uint8_t {
  Answer,      // the answer to a request, now in the state
  ModemState,  // a NOTIFY-MODEMSTATE: its byte in value
  LineState,   // a NOTIFY-LINESTATE: its byte in value
  Ignored,     // a command this client does not use (flow control suspends, mask answers)
  Malformed,   // not a server's command, or a value of the wrong length
};

// Takes one COM-PORT-OPTION sub-negotiation from the server (its payload:
// command and value). For a notification, value gets the state byte.
ServerReport takeServerReport(std::string_view payload, RemotePortState& state, std::uint8_t& value);

}  // namespace platform::net
