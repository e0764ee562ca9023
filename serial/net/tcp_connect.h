#pragma once
// A TCP connection to a serial port server, made within a deadline: the
// name's lookup and the connection both end by then, whatever the network
// does. The socket it gives is non-blocking, closed on exec, sends small
// writes at once (no Nagle delay) and notices a peer that went silent
// (keepalive probes, and a bound on unacknowledged data: kDeadPeerWithin).
#include <chrono>

#include "net/network_port_name.h"

namespace platform::net {

// A connection whose peer stops answering (a cable pulled, a machine gone
// down without closing) fails after about this long: idle for 10 s, then
// probes 5 s apart, the second unanswered one ending it; written bytes
// unacknowledged as long end it too.
constexpr std::chrono::seconds kDeadPeerWithin{20};

// The connected socket, or -1 with error set: an errno value (ECONNREFUSED,
// ETIMEDOUT when the deadline passed, ...) or, below zero, the resolver's
// EAI_ code for a name that does not resolve.
int connectWithin(const NetworkAddress& address, std::chrono::steady_clock::time_point deadline, int& error);

}  // namespace platform::net
