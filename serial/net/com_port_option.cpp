#include "net/com_port_option.h"

#include "net/telnet_reader.h"

namespace platform::net {

std::string comPortRequest(ComPortCommand command, std::string_view value) {
  std::string payload(1, static_cast<char>(command));
  payload.append(value);
  return subnegotiation(kOptionComPort, payload);
}

std::string comPortRequest(ComPortCommand command, std::uint8_t value) {
  return comPortRequest(command, std::string_view(reinterpret_cast<const char*>(&value), 1));
}

std::string setBaudrateRequest(std::uint32_t baud) {
  const char value[4] = {static_cast<char>(baud >> 24), static_cast<char>(baud >> 16), static_cast<char>(baud >> 8),
                         static_cast<char>(baud)};
  return comPortRequest(ComPortCommand::SetBaudrate, std::string_view(value, sizeof value));
}

ServerReport takeServerReport(std::string_view payload, RemotePortState& state, std::uint8_t& value) {
  if (payload.empty()) return ServerReport::Malformed;
  const auto code = static_cast<std::uint8_t>(payload[0]);
  if (code <= kServerAnswer) return ServerReport::Malformed;
  const std::string_view rest = payload.substr(1);
  const auto command = static_cast<ComPortCommand>(code - kServerAnswer);
  if (command == ComPortCommand::SetBaudrate) {
    if (rest.size() != 4) return ServerReport::Malformed;
    std::uint32_t baud = 0;
    for (const char c : rest) baud = (baud << 8) | static_cast<std::uint8_t>(c);
    state.baud = baud;
    return ServerReport::Answer;
  }
  if (rest.size() != 1) {
    // Flow control suspend and resume carry no value; nothing else is that short.
    const bool flow = command == ComPortCommand::FlowcontrolSuspend || command == ComPortCommand::FlowcontrolResume;
    return flow && rest.empty() ? ServerReport::Ignored : ServerReport::Malformed;
  }
  value = static_cast<std::uint8_t>(rest[0]);
  switch (command) {
    case ComPortCommand::SetDatasize:
      state.dataSize = value;
      return ServerReport::Answer;
    case ComPortCommand::SetParity:
      state.parity = value;
      return ServerReport::Answer;
    case ComPortCommand::SetStopsize:
      state.stopSize = value;
      return ServerReport::Answer;
    case ComPortCommand::SetControl:
      state.control = value;
      return ServerReport::Answer;
    case ComPortCommand::PurgeData:
      state.purged = value;
      return ServerReport::Answer;
    case ComPortCommand::NotifyModemstate:
      return ServerReport::ModemState;
    case ComPortCommand::NotifyLinestate:
      return ServerReport::LineState;
    case ComPortCommand::SetLinestateMask:
    case ComPortCommand::SetModemstateMask:
      return ServerReport::Ignored;
    default:
      return ServerReport::Malformed;
  }
}

}  // namespace platform::net
