#pragma once
// Port names that reach a serial port over the network: rfc2217://HOST:PORT,
// where HOST is a name, an IPv4 address or an IPv6 address in brackets, and
// PORT a TCP port (1-65535). Every other name is a local port's.
#include <optional>
#include <string>
#include <string_view>

namespace platform::net {

struct NetworkAddress {
  std::string host;  // without the brackets of an IPv6 address
  std::string port;  // decimal, as getaddrinfo takes a service
};

// Whether name is meant as a network port (its scheme; case does not matter).
bool isNetworkPortName(std::string_view name);
// The host and port of a network port's name; nullopt when the name is not
// one, or is malformed (no port, a port out of range, anything after it).
std::optional<NetworkAddress> parseNetworkPortName(std::string_view name);

}  // namespace platform::net
