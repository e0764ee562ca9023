#pragma once
// N ports received on the main thread, three ways: TComPort with its
// hand-overs run from Qt's event loop (as the panel runs them), TComPort with
// its hand-overs run from a poll() loop on an eventfd (as serial-monitor runs
// them), and QSerialPort in Qt's event loop. Whatever each port receives goes
// to one sink, on the main thread.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bench {

enum class ReceiverKind { QtSerial, ComQtPump, ComFdPump };
inline constexpr ReceiverKind kAllKinds[] = {ReceiverKind::QtSerial, ReceiverKind::ComQtPump, ReceiverKind::ComFdPump};
const char* kindName(ReceiverKind kind);      // for the table
const char* kindArgument(ReceiverKind kind);  // for the command line
// The kind by its command-line name; false when there is none.
bool kindByName(const std::string& name, ReceiverKind& kind);

using ChunkSink = std::function<void(int port, const char* bytes, std::size_t size)>;

class Receivers {
 public:
  virtual ~Receivers() = default;
  // Ports that opened: all of them, or those before the first that failed.
  virtual int opened() const = 0;
  // Runs the main loop until done() holds or the deadline passes; false then.
  virtual bool runUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) = 0;
};

// Opens the ports in turn, stopping at the first that fails. The Qt kinds
// need a QCoreApplication.
std::unique_ptr<Receivers> openReceivers(ReceiverKind kind, const std::vector<std::string>& paths, ChunkSink sink);

}  // namespace bench
