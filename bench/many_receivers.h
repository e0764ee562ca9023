#pragma once
// N ports received on the main thread, five ways: QSerialPort in Qt's event
// loop run by exec(), as an application runs it (the reference); the same
// with the loop run by processEvents() once per wake-up and a predicate
// checked after each, as runQtUntil() runs it; the floor of a thread-per-port
// design (thread_per_port_floor.h); TComPort with its hand-overs run from Qt's
// event loop under exec() (as the panel runs them); TComPort with its
// hand-overs run from a poll() loop on an eventfd (as serial-monitor runs
// them). Whatever each port receives goes to one sink, on the main thread.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// In the order of the table: the reference first.
enum class ReceiverKind { QtSerial, QtSerialStepped, Floor, ComQtPump, ComFdPump };
inline constexpr ReceiverKind kAllKinds[] = {ReceiverKind::QtSerial, ReceiverKind::QtSerialStepped, ReceiverKind::Floor,
                                             ReceiverKind::ComQtPump, ReceiverKind::ComFdPump};
const char* kindName(ReceiverKind kind);      // for the table
const char* kindArgument(ReceiverKind kind);  // for the command line
// The kind by its command-line name; false when there is none.
bool kindByName(const std::string& name, ReceiverKind& kind);
bool usesQt(ReceiverKind kind);

using ChunkSink = std::function<void(int port, const char* bytes, std::size_t size)>;

class Receivers {
 public:
  virtual ~Receivers() = default;
  // Ports that opened: all of them, or those before the first that failed.
  virtual int opened() const = 0;
  // Runs the main loop until done() holds or the deadline passes; false then.
  virtual bool runUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) = 0;
  // Runs the main loop until the deadline with nothing to check: the measured
  // window. By default runUntil() with a predicate that never holds.
  virtual void runFor(std::chrono::steady_clock::time_point deadline);
};

// Opens the ports in turn, stopping at the first that fails. The Qt kinds
// need a QCoreApplication (usesQt).
std::unique_ptr<Receivers> openReceivers(ReceiverKind kind, const std::vector<std::string>& paths, ChunkSink sink);

}  // namespace bench
