// The simulator's one event loop: reads commands from the pseudo-terminal's
// master, hands them to the session, and writes the answers when the pacer
// says they are due. Sleeps in poll until a byte, a due write, the hang-up
// time or a signal; it never spins.
#pragma once

#include "line_pacer.h"
#include "pty_pair.h"
#include "sim_session.h"

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace tavlo::sim {

struct LoopEnd {
  enum class Reason { Signal, HangUpTime, LineGone };
  Reason reason;
  int signal = 0;      // for Signal
  std::string detail;  // for LineGone
};

class DeviceLoop {
 public:
  using Log = std::function<void(const std::string&)>;

  // `stopFd` becomes readable when a signal asks the simulator to act (a
  // signalfd). With `logWrites`, every write to the line is logged as
  // "sim wrote <bytes>".
  DeviceLoop(pty::PtyPair& terminal, SimSession& session, LinePacer& pacer, int stopFd,
             std::optional<std::chrono::steady_clock::time_point> hangUpAt, Log log, bool logWrites = false);

  LoopEnd run();

 private:
  // Writes what is due; false when the line is gone.
  bool writeDue(std::chrono::steady_clock::time_point now, std::string& error);
  // Reads and answers what waits; false when the line is gone.
  bool readCommands(std::string& error);

  pty::PtyPair& terminal_;
  SimSession& session_;
  LinePacer& pacer_;
  int stopFd_;
  std::optional<std::chrono::steady_clock::time_point> hangUpAt_;
  Log log_;
  bool logWrites_;
  std::deque<ScheduledWrite> outgoing_;
  std::size_t outgoingBytes_ = 0;
  bool waitingForRoom_ = false;  // the last write hit EAGAIN: wait for POLLOUT
};

}  // namespace tavlo::sim
