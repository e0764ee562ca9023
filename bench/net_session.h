#pragma once
// One client's session with the echo device behind ser2net, as every client
// of serial-bench-net runs it: round trips, then a stream from the device,
// then a stream to it. The device (net_echo_device.h) follows the same plan.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct SessionPlan {
  int warmUp = 50;
  int trips = 300;
  std::size_t streamBytes = 1u << 20;
};

struct SessionFigures {
  std::vector<double> tripMicros;  // the timed trips, warm-up left out
  double downKiBPerSecond = 0;     // device to client
  double upKiBPerSecond = 0;       // client to device
  bool intact = false;             // every reply and every streamed byte as sent
  std::string failure;             // why not, when known
};

// How long any one step of a session may take, on either side: it only
// bounds a hang. The Python client takes some 20 s for a mebibyte from the
// device on a loaded machine (its reader queues the bytes one by one).
inline constexpr std::chrono::seconds kStepBound{120};

// The 4-byte request of trip i; 0xFF comes up (telnet's IAC, sent doubled).
std::string tripRequest(int i);
// What asks the device for its stream, and what it answers once it has the client's.
inline constexpr std::string_view kStreamDownTrigger = "DOWN";
inline constexpr std::string_view kStreamUpDone = "DONE";
// The streamed bytes: every value in turn, 0xFF among them.
std::string streamData(std::size_t size);

// A client's connection, as a session uses it.
class SessionLink {
 public:
  virtual ~SessionLink() = default;
  virtual bool send(std::string_view bytes) = 0;
  // Appends at least count bytes to out (all that came, for a client that
  // cannot take less); false when bound passed first or the connection failed.
  virtual bool receive(std::string& out, std::size_t count, std::chrono::milliseconds bound) = 0;
};

// The session on link, timed; failures are named after client.
SessionFigures runSession(SessionLink& link, const SessionPlan& plan, const std::string& client);

}  // namespace bench
