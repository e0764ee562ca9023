#include "net/network_port_name.h"

#include <algorithm>
#include <cctype>

namespace platform::net {
namespace {

constexpr std::string_view kScheme = "rfc2217://";

bool hostCharacter(char c) {
  // A name, or the digits and separators of an address. Nothing that a
  // resolver or a URL would take as more than a host (space, '/', '@', '?').
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

bool validPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  const int value = std::stoi(std::string(port));
  return value >= 1 && value <= 65535;
}

}  // namespace

bool isNetworkPortName(std::string_view name) {
  if (name.size() < kScheme.size()) return false;
  return std::equal(kScheme.begin(), kScheme.end(), name.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

std::optional<NetworkAddress> parseNetworkPortName(std::string_view name) {
  if (!isNetworkPortName(name)) return std::nullopt;
  std::string_view rest = name.substr(kScheme.size());
  NetworkAddress address;
  if (rest.starts_with('[')) {
    // IPv6: hex digits, colons, dots (an embedded IPv4 address), and a zone
    // after '%' (a link-local address's interface).
    const auto close = rest.find(']');
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    const std::string_view inside = rest.substr(1, close - 1);
    const auto allowed = [](char c) {
      return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.' || c == '%' || hostCharacter(c);
    };
    if (inside.find(':') == std::string_view::npos || !std::all_of(inside.begin(), inside.end(), allowed))
      return std::nullopt;
    address.host = inside;
    rest.remove_prefix(close + 1);
    if (!rest.starts_with(':')) return std::nullopt;
    rest.remove_prefix(1);
  } else {
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view host = rest.substr(0, colon);
    if (!std::all_of(host.begin(), host.end(), hostCharacter)) return std::nullopt;
    address.host = host;
    rest.remove_prefix(colon + 1);
  }
  if (!validPort(rest)) return std::nullopt;
  address.port = rest;
  return address;
}

}  // namespace platform::net
