/*
 * Separates a telnet byte stream into port data and commands, and encodes the opposite direction.
 * The parser keeps its state between calls, so a command split across two reads resumes where it
 * stopped. Commands are called back in the middle of the loop, after the data before them has been
 * appended. The encoders double IAC bytes, and a counting function maps encoded bytes sent back to
 * source bytes.
 */
#include "net/telnet_reader.h"

namespace platform::net {

void TelnetReader::feed(std::string_view input, std::string& data, TelnetCommands& commands) {
  for (const char c : input) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (state_) {
      case State::DataCr:
        // Any byte but NUL falls through and is handled as ordinary data, so CR LF keeps both
        // bytes and CR IAC still starts a command.
        state_ = State::Data;
        if (byte == 0) break;  // CR NUL stands for CR alone
        [[fallthrough]];
      case State::Data:
        if (byte == kIac) {
          state_ = State::Iac;
        } else {
          data.push_back(c);
          if (byte == '\r' && !peerBinary_) state_ = State::DataCr;
        }
        break;
      case State::Iac:
        if (byte == kIac) {
          data.push_back(c);
          state_ = State::Data;
        } else {
          startCommand(byte);
        }
        break;
      case State::Verb:
        state_ = State::Data;
        commands.negotiation(verb_, byte);
        break;
      case State::SubOption:
        subOption_ = byte;
        sub_.clear();
        subTooLong_ = false;
        state_ = State::Sub;
        break;
      case State::Sub:
        if (byte == kIac) {
          state_ = State::SubIac;
        } else {
          keepSubByte(c);
        }
        break;
      case State::SubIac:
        if (byte == kIac) {
          state_ = State::Sub;
          keepSubByte(c);
        } else if (byte == kSe) {
          state_ = State::Data;
          // The payload is the parser's own buffer, cleared when the next sub-negotiation starts.
          if (!subTooLong_) commands.subnegotiation(subOption_, sub_);
        } else {
          // A command inside a sub-negotiation ends it unfinished: the
          // sub-negotiation is dropped and the command taken as it is.
          startCommand(byte);
        }
        break;
    }
  }
}

void TelnetReader::startCommand(std::uint8_t byte) {
  if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
    verb_ = byte;
    state_ = State::Verb;
  } else if (byte == kSb) {
    state_ = State::SubOption;
  } else {
    state_ = State::Data;  // a command of one byte: nothing for a port
  }
}

void TelnetReader::keepSubByte(char c) {
  // A payload past the limit is dropped whole at its end, never delivered truncated; parsing still
  // follows it to IAC SE.
  if (sub_.size() < kMostSubnegotiation) {
    sub_.push_back(c);
  } else {
    subTooLong_ = true;
  }
}

void appendEscaped(std::string_view data, std::string& out) {
  out.reserve(out.size() + data.size());
  for (const char c : data) {
    out.push_back(c);
    if (static_cast<std::uint8_t>(c) == kIac) out.push_back(c);
  }
}

namespace {

// Must agree with appendData on which bytes take two.
std::size_t sentLength(char c, bool binary) {
  const auto byte = static_cast<std::uint8_t>(c);
  return byte == kIac || (byte == '\r' && !binary) ? 2 : 1;
}

}  // namespace

void appendData(std::string_view data, std::string& out, bool binary) {
  out.reserve(out.size() + data.size());
  for (const char c : data) {
    out.push_back(c);
    if (static_cast<std::uint8_t>(c) == kIac) out.push_back(c);
    if (c == '\r' && !binary) out.push_back('\0');
  }
}

// Counts only source bytes whose whole encoding fits in sent. For 'A' then 0xFF with sent 2, 'A'
// leaves 1, the doubled 0xFF needs 2, and the result is 1. The binary flag must be the one used
// for encoding.
std::size_t dataBytesIn(std::string_view data, std::size_t sent, bool binary) {
  std::size_t whole = 0;
  for (const char c : data) {
    const std::size_t length = sentLength(c, binary);
    if (length > sent) break;
    sent -= length;
    ++whole;
  }
  return whole;
}

std::string negotiation(std::uint8_t verb, std::uint8_t option) {
  return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

std::string subnegotiation(std::uint8_t option, std::string_view payload) {
  std::string out{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(option)};
  // Only the payload is escaped; the closing IAC SE is added afterwards so that its IAC stays
  // single.
  appendEscaped(payload, out);
  out.push_back(static_cast<char>(kIac));
  out.push_back(static_cast<char>(kSe));
  return out;
}

}  // namespace platform::net
