/*
 * Tracks, for each telnet option, whether it is on at either end and whether a request of ours is
 * pending, and builds the replies. The opening requests mark their sides as asked; the server's
 * verbs then go through one dispatcher, where WILL and WONT change the server's side and DO and
 * DONT the client's. The returned bytes are for the caller to send.
 */
#include "net/telnet_options.h"

#include <utility>

#include "net/telnet_reader.h"

namespace platform::net {

bool TelnetOptions::wantedOurs(std::uint8_t option) {
  return option == kOptionBinary || option == kOptionSuppressGoAhead || option == kOptionComPort;
}

bool TelnetOptions::wantedServers(std::uint8_t option) {
  return option == kOptionBinary || option == kOptionSuppressGoAhead;
}

std::string TelnetOptions::opening() {
  std::string out;
  for (const std::uint8_t option : {kOptionBinary, kOptionSuppressGoAhead, kOptionComPort}) {
    us_[option].asked = true;
    out += negotiation(kWill, option);
  }
  for (const std::uint8_t option : {kOptionBinary, kOptionSuppressGoAhead}) {
    him_[option].asked = true;
    out += negotiation(kDo, option);
  }
  return out;
}

std::string TelnetOptions::take(Side& side, bool wanted, std::uint8_t agree, std::uint8_t refuse, std::uint8_t option) {
  if (side.on) return {};  // in force already: an answer would start a loop
  // Clearing the pending mark tells an answer from a fresh request. After our WILL BINARY, the
  // server's DO turns the option on and returns nothing; an unprompted DO gets WILL back.
  const bool wasAsked = std::exchange(side.asked, false);
  if (wanted) {
    side.on = true;
    return wasAsked ? std::string() : negotiation(agree, option);
  }
  return negotiation(refuse, option);
}

std::string TelnetOptions::drop(Side& side, std::uint8_t confirm, std::uint8_t option) {
  const bool wasOn = std::exchange(side.on, false);
  side.asked = false;
  // Turning an option off is confirmed; a refusal of our request is not.
  return wasOn ? negotiation(confirm, option) : std::string();
}

std::string TelnetOptions::answer(std::uint8_t verb, std::uint8_t option) {
  switch (verb) {
    case kWill:
      return take(him_[option], wantedServers(option), kDo, kDont, option);
    case kWont:
      return drop(him_[option], kDont, option);
    case kDo:
      return take(us_[option], wantedOurs(option), kWill, kWont, option);
    case kDont:
      return drop(us_[option], kWont, option);
    default:
      return {};
  }
}

}  // namespace platform::net
