#pragma once
// The three clients of ser2net that serial-bench-net sets side by side, each
// running the session of net_session.h and timing its opens.
#include <chrono>
#include <string>
#include <vector>

#include "net_session.h"

namespace bench {

// The floor: plain_telnet_socket.h.
SessionFigures plainSession(int port, const SessionPlan& plan);
// TComPort on rfc2217://127.0.0.1:port, pumped through Qt's event loop as
// the panel pumps it.
SessionFigures comPortSession(const std::string& url, const SessionPlan& plan);
// The Python serial library's RFC 2217 client, in a child process that
// prints its own timings (rfc2217_client_timings.py).
SessionFigures pythonSession(const std::string& url, const SessionPlan& plan);

// Milliseconds each open took, or fewer values when one failed (the reason
// on standard error). Each port is closed again before the next open, and
// kPauseAfterClose passes: ser2net takes the next connection only once it
// has closed the device for the last one (some 15 ms, most of it a wait for
// the device's output to drain), which would otherwise count in the open.
std::vector<double> plainConnectMillis(int port, int count);
std::vector<double> comPortOpenMillis(const std::string& url, int count);
std::vector<double> pythonOpenMillis(const std::string& url, int count);

// Whether the Python client can run here; else why not.
bool pythonClientAvailable(std::string& why);

// What the Python library sleeps in its close(), "for quick reconnects".
inline constexpr std::chrono::milliseconds kPauseAfterClose{300};

// The line speed every client asks for (a pseudo-terminal ignores it).
inline constexpr int kBenchBaud = 115200;

}  // namespace bench
