/*
 * Receives from several serial ports on the main thread and passes each chunk to one sink,
 * together with the index of its port. openReceivers picks the implementation; its constructor
 * opens the paths in order, and the caller then drives reception through runUntil or runFor. The
 * QSerialPort variants read in a readyRead handler, while the TComPort variants share ComPorts and
 * differ in the pump that runs their callbacks. Ports and pump must be set up and torn down in a
 * fixed order, which the TComPort classes keep.
 */
#include "many_receivers.h"

#include <poll.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include <QByteArray>
#include <QSerialPort>

#include "com_port.h"
#include "hand_over_pump.h"
#include "open_ports.h"
#include "qt_wait.h"
#include "serial-monitor/hand_over_pump.h"
#include "thread_per_port_floor.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

class QtSerialReceivers : public Receivers {
 public:
  // Stepped: the measured window runs processEvents() once per wake-up, as
  // runUntil() does, in place of exec().
  QtSerialReceivers(const std::vector<std::string>& paths, const ChunkSink& sink, bool stepped) : stepped_(stepped) {
    for (const std::string& path : paths) {
      auto port = std::make_unique<QSerialPort>();
      // Stopping here rather than skipping the path keeps a port's index equal to its path's
      // position: if the third of four paths fails, ports 0 and 1 stay open and opened() returns
      // 2.
      if (!openQtPort(*port, path)) break;
      const int index = static_cast<int>(ports_.size());
      QSerialPort* p = port.get();
      // The handler keeps a plain pointer to the port, which stays valid because the connection
      // ends with the port that sends the signal. The sink is captured by value, as the
      // constructor's reference may not outlive the call.
      QObject::connect(p, &QSerialPort::readyRead, [p, index, sink] {
        const QByteArray chunk = p->readAll();
        sink(index, chunk.constData(), static_cast<std::size_t>(chunk.size()));
      });
      ports_.push_back(std::move(port));
    }
  }
  int opened() const override { return static_cast<int>(ports_.size()); }
  bool runUntil(const std::function<bool()>& done, Clock::time_point deadline) override {
    return runQtUntil(done, deadline);
  }
  void runFor(Clock::time_point deadline) override {
    if (stepped_) {
      // The base version calls back into the virtual runUntil(), which here leads to runQtUntil().
      Receivers::runFor(deadline);
    } else {
      runQtFor(deadline);
    }
  }

 private:
  bool stepped_;
  std::vector<std::unique_ptr<QSerialPort>> ports_;
};

// The ports alone; the pump is the subclass's.
class ComPorts : public Receivers {
 public:
  int opened() const override { return static_cast<int>(ports_.size()); }

 protected:
  // Each Close waits for its reader's end; a subclass calls it while its pump is still there.
  void closeAll() { ports_.clear(); }
  void open(const std::vector<std::string>& paths, const ChunkSink& sink) {
    for (const std::string& path : paths) {
      auto port = std::make_unique<TComPort>();
      const int index = static_cast<int>(ports_.size());
      // Set before the port opens, so that the first bytes already find their handler.
      port->SetReceiveCallBack([index, sink](const std::string& chunk) { sink(index, chunk.data(), chunk.size()); });
      try {
        openComPort(*port, path, rmRAW);
      } catch (const EComError& e) {
        std::fprintf(stderr, "TComPort cannot open %s: %s\n", path.c_str(), e.what());
        break;
      }
      // Reached only after a successful open, so a port that threw is destroyed at the break and
      // never counted.
      ports_.push_back(std::move(port));
    }
  }

 private:
  std::vector<std::unique_ptr<TComPort>> ports_;
};

class ComQtPumpReceivers : public ComPorts {
 public:
  ComQtPumpReceivers(const std::vector<std::string>& paths, const ChunkSink& sink) {
    // The pump has to be in place before a port can hand anything over.
    installHandOverPump();
    open(paths, sink);
  }
  bool runUntil(const std::function<bool()>& done, Clock::time_point deadline) override {
    return runQtUntil(done, deadline);
  }
  void runFor(Clock::time_point deadline) override { runQtFor(deadline); }
};

class ComFdPumpReceivers : public ComPorts {
 public:
  ComFdPumpReceivers(const std::vector<std::string>& paths, const ChunkSink& sink) { open(paths, sink); }
  // Members are destroyed before the base class, so without this call pump_ would be gone by the
  // time ComPorts closed its ports.
  ~ComFdPumpReceivers() override { closeAll(); }
  bool runUntil(const std::function<bool()>& done, Clock::time_point deadline) override {
    while (!done()) {
      // Rounding up keeps the last fraction of a millisecond a sleep: 0.3 ms left gives 1, whereas
      // truncation would give 0 and return false early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{pump_.fd(), POLLIN, 0};
      // A wait too long for poll's int is cut to INT_MAX, and the loop then waits again. A timeout
      // or an interrupted poll also just leads back to the checks above.
      if (poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX))) > 0) pump_.run();
    }
    return true;
  }

 private:
  HandOverPump pump_;  // its wake hook is in place before the first port opens
};

}  // namespace

void Receivers::runFor(Clock::time_point deadline) {
  runUntil([] { return false; }, deadline);
}

const char* kindName(ReceiverKind kind) {
  switch (kind) {
    case ReceiverKind::QtSerial:
      return "QSerialPort (lean)";
    case ReceiverKind::QtSerialStepped:
      return "QSerialPort, processEvents loop";
    case ReceiverKind::Floor:
      return "floor: thread per port";
    case ReceiverKind::ComQtPump:
      return "TComPort, Qt pump";
    case ReceiverKind::ComFdPump:
      return "TComPort, fd pump";
  }
  return "?";
}

// These words are a protocol between two processes: the benchmark puts them unquoted into the
// command line of each row's process, which reads them back with kindByName(). They must stay
// distinct and free of spaces.
const char* kindArgument(ReceiverKind kind) {
  switch (kind) {
    case ReceiverKind::QtSerial:
      return "qt";
    case ReceiverKind::QtSerialStepped:
      return "qt-stepped";
    case ReceiverKind::Floor:
      return "floor";
    case ReceiverKind::ComQtPump:
      return "com-qt";
    case ReceiverKind::ComFdPump:
      return "com-fd";
  }
  return "?";
}

// Searches kAllKinds, so a new kind is found only once it is listed there. When nothing matches,
// kind keeps its value.
bool kindByName(const std::string& name, ReceiverKind& kind) {
  for (ReceiverKind k : kAllKinds) {
    if (name == kindArgument(k)) {
      kind = k;
      return true;
    }
  }
  return false;
}

// Decides whether the benchmark creates a QCoreApplication before opening ports, so a kind that
// runs Qt's event loop must be listed here.
bool usesQt(ReceiverKind kind) {
  return kind == ReceiverKind::QtSerial || kind == ReceiverKind::QtSerialStepped || kind == ReceiverKind::ComQtPump;
}

std::unique_ptr<Receivers> openReceivers(ReceiverKind kind, const std::vector<std::string>& paths, ChunkSink sink) {
  switch (kind) {
    case ReceiverKind::QtSerial:
      return std::make_unique<QtSerialReceivers>(paths, sink, false);
    case ReceiverKind::QtSerialStepped:
      return std::make_unique<QtSerialReceivers>(paths, sink, true);
    case ReceiverKind::Floor:
      return openThreadPerPortFloor(paths, sink);
    case ReceiverKind::ComQtPump:
      return std::make_unique<ComQtPumpReceivers>(paths, sink);
    case ReceiverKind::ComFdPump:
      return std::make_unique<ComFdPumpReceivers>(paths, sink);
  }
  return nullptr;
}

}  // namespace bench
