#include "com_port.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "comm_thread.h"
#include "posix/serial_device.h"
#include "threading/main_thread.h"

TComPort::TComPort(TComponent* AOwner)
    : TComponent(AOwner),
      FPort("COM1"),
      FBaud(9600),
      FDataBits(8),
      FParity(ptNONE),
      FStopBits(sbONE),
      FReceiveMode(rmTERM),
      FWinQSizeIn(8192),
      FWinQSizeOut(8192),
      FTerminator("\r\n"),
      self_(std::make_shared<TComPort*>(this)) {}

// A destructor must not throw: an OnPortClose that throws here is dropped,
// and the remaining work of the destructor is done all the same.
TComPort::~TComPort() {
  if (destroying_) {
    // Deleted again from a handler that its own destructor's wait ran: the
    // outer destructor would go on in freed memory. Stop here, saying why.
    (void)std::fputs("TComPort: destroyed again while its destructor was waiting for its reader\n", stderr);
    std::abort();
  }
  destroying_ = true;
  try {
    if (FOpen) Close();
  } catch (...) {
  }
  try {
    finishEndedOpening(false);
  } catch (...) {
  }
  // Another port's handler, run by one of our own waits for a reader, is
  // destroying us: that wait's frame must touch nothing of us when it
  // returns, and its reader is waited for here instead, so that the port is
  // free when the destructor returns, as always. The OnPortClose a Close
  // owes fires here, as for a Close made inside an event.
  for (ReaderWait* wait = readerWait_; wait; wait = wait->outer) {
    wait->destroyed = true;
    try {
      platform::waitForEnd(wait->end);
      if (wait->closeOwed && FOnPortClose) FOnPortClose(this);
    } catch (...) {
    }
  }
}

// Waits for the reader behind end, serving every reader's hand-overs
// meanwhile. One of those may run a handler of another port that destroys
// this component: false then, and the caller returns without touching it.
bool TComPort::awaitReader(const std::shared_ptr<platform::ThreadEnd>& end, bool closeOwed) {
  ReaderWait wait{end, closeOwed, readerWait_};
  readerWait_ = &wait;
  platform::waitForEnd(end);
  if (wait.destroyed) return false;
  readerWait_ = wait.outer;
  return true;
}

void TComPort::Open() {
  // An Open from the OnPortClose that the destructor fires would leave a
  // reader calling into a freed component.
  if (FOpen || destroying_) return;
  // An opening that ended still holds the port until its reader has gone; from
  // inside one of our own events it cannot be waited for yet.
  if (endedReader_ && eventDepth_ > 0) {
    throw openError(EBUSY);
  }
  // The OnPortClose just fired may have opened the port itself.
  if (!finishEndedOpening(true) || FOpen || destroying_) return;

  try {
    startReader();
  } catch (const std::system_error& e) {
    // Like a port that cannot be opened: closed, nothing held, and the
    // system's reason in the message.
    throw openError(e.code().value());
  } catch (const std::bad_alloc&) {
    throw openError(ENOMEM);
  }
  if (FOnPortOpen) FOnPortOpen(this);
}

// Opens the port and starts its reader, or throws with nothing held: the
// component stays closed.
void TComPort::startReader() {
  auto reader = std::make_unique<TCommThread>(FPort);
  if (!reader->HandleValid()) throw openError(reader->lastError());  // never started: no thread to stop
  reader->SetReceiveNotify([this](std::uint32_t n) { ReceiveNotify(n); });
  reader->SetLineEventNotify([this](std::uint32_t word, std::uint32_t status) { EventNotify(word, status); });
  reader->setEndNotify([this] { readerEnded(); });
  reader->SetCommPars(FBaud, FDataBits, FParity, FStopBits);
  reader->ComHandle()->setupQueues(FWinQSizeIn, FWinQSizeOut);
  // Before the start: line events count from the opening.
  watchingLines_ = listensForLineEvents();
  reader->WatchLines(watchingLines_);
  auto end = reader->endHandle();
  // Once started the reader owns itself (free-on-terminate); until then a
  // failure deletes it, which closes the port.
  reader->start();
  FThread = reader.release();
  threadEnd_ = std::move(end);
  FOpen = true;
}

// The port's name, then on a line of its own the system's reason.
EComError TComPort::openError(int systemError) const {
  return EComError("TCOMPORT : cannot open " + FPort + "\r" + platform::systemErrorText(systemError));
}

void TComPort::Close() {
  if (!FOpen) {
    finishEndedOpening(true);
    return;
  }
  auto end = detachReader();
  // From here on the reader may release itself at any moment; only the end
  // handle taken at Open is used.
  FThread->SignalTerminate();
  FThread = nullptr;
  if (eventDepth_ > 0) {
    // Inside one of our own events the reader waits for that event to return:
    // the wait, and OnPortClose, come from the main loop once it has.
    endedReader_ = std::move(end);
    closeDue_ = true;
    postFinishEndedOpening();
    return;
  }
  if (!awaitReader(end, true)) return;
  if (FOnPortClose) FOnPortClose(this);
}

// On the main thread, inside the reader's last hand-over: the port went away
// or a handler threw. The reader is about to end; OnPortClose follows from the
// main loop once it has, so that a handler may open the port again.
void TComPort::readerEnded() {
  if (!FOpen) return;
  endedReader_ = detachReader();
  FThread = nullptr;
  postFinishEndedOpening();
}

// One call queued at a time. When it runs inside one of our own events (a
// handler's nested loop) it can do nothing yet: the outermost event queues it
// again as it returns (EventScope).
void TComPort::postFinishEndedOpening() {
  if (finishPosted_) return;
  platform::post([self = std::weak_ptr<TComPort*>(self_)] {
    if (auto alive = self.lock()) {
      TComPort* port = *alive;
      port->finishPosted_ = false;
      port->finishEndedOpening(true);
    }
  });
  finishPosted_ = true;
}

// Closed from here on: no notification of the reader reaches the component.
// Returns what to wait on for the reader's end.
std::shared_ptr<platform::ThreadEnd> TComPort::detachReader() {
  FOpen = false;
  FThread->SetReceiveNotify(nullptr);
  FThread->SetLineEventNotify(nullptr);
  FThread->setEndNotify(nullptr);
  return std::move(threadEnd_);
}

// Waits for a reader that was stopped, or ended on its own, without a wait
// yet. Inside one of our own events that reader still waits for the event, so
// the wait stays for the posted call. False when the component was destroyed
// during the wait.
bool TComPort::finishEndedOpening(bool fireClose) {
  if (!endedReader_ || eventDepth_ > 0) return true;
  auto end = std::move(endedReader_);
  // A Close made inside an event reports itself, wherever its wait ends.
  const bool closeDue = std::exchange(closeDue_, false);
  if (!awaitReader(end, closeDue)) return false;
  if ((fireClose || closeDue) && FOnPortClose) FOnPortClose(this);
  return true;
}

bool TComPort::listensForLineEvents() const {
  return FOnCTSChanged || FOnDSRChanged || FOnRingChanged || FOnRLSDChanged || FOnError;
}

template <class Fn>
void TComPort::setLineHandler(EventSlot<Fn>& slot, Fn handler) {
  slot = std::move(handler);
  const bool listens = listensForLineEvents();
  if (!FOpen || listens == watchingLines_) return;
  watchingLines_ = listens;
  FThread->WatchLines(listens);
}

void TComPort::SetOnCTSChanged(TStatusChanged Handler) { setLineHandler(FOnCTSChanged, std::move(Handler)); }
void TComPort::SetOnDSRChanged(TStatusChanged Handler) { setLineHandler(FOnDSRChanged, std::move(Handler)); }
void TComPort::SetOnRingChanged(TStatusChanged Handler) { setLineHandler(FOnRingChanged, std::move(Handler)); }
void TComPort::SetOnRLSDChanged(TStatusChanged Handler) { setLineHandler(FOnRLSDChanged, std::move(Handler)); }
void TComPort::SetOnError(TNotifyEvent Handler) { setLineHandler(FOnError, std::move(Handler)); }

// In a child made by fork() an opening of the parent's stays the parent's:
// the child neither drives its lines nor writes to it.
bool TComPort::heldByParent() const { return FThread->leftInParent(); }

void TComPort::SetDTR(bool State) {
  if (!FOpen || heldByParent()) return;
  FThread->ComHandle()->escape(State ? platform::EscapeFunction::SetDtr : platform::EscapeFunction::ClearDtr);
}

void TComPort::SetRTS(bool State) {
  if (!FOpen || heldByParent()) return;
  FThread->ComHandle()->escape(State ? platform::EscapeFunction::SetRts : platform::EscapeFunction::ClearRts);
}

void TComPort::Send(std::string_view Data) {
  if (!FOpen || heldByParent()) return;
  // WriteComm counts in 32 signed bits. Consecutive writes leave in order, and
  // nothing runs between them that could close the port.
  constexpr std::size_t kMostPerWrite = INT32_MAX;
  while (!Data.empty()) {
    const std::size_t piece = std::min(Data.size(), kMostPerWrite);
    FThread->WriteComm(Data.data(), static_cast<std::int32_t>(piece));
    Data.remove_prefix(piece);
  }
}

// Marks the component's own events: a Close inside one must not wait for the
// reader, which is waiting for the event to return.
class TComPort::EventScope {
 public:
  explicit EventScope(TComPort& port) : port_(port) { ++port_.eventDepth_; }
  ~EventScope() {
    if (--port_.eventDepth_ > 0 || !port_.endedReader_) return;
    // A Close inside the event is still to be finished from the main loop.
    try {
      port_.postFinishEndedOpening();
    } catch (...) {
      // Nothing may leave a destructor; the next Open, Close or the
      // destructor finishes it instead.
    }
  }
  EventScope(const EventScope&) = delete;
  EventScope& operator=(const EventScope&) = delete;

 private:
  TComPort& port_;
};

void TComPort::ReceiveNotify(std::uint32_t CharsReceived) {
  if (!FThread) return;
  const bool deliver = FOpen && FReceiveCallBack;
  if (deliver && FReceiveMode == rmTERM) {
    FThread->ReadComm(FRxBuffer, CharsReceived);
    deliverMessages();
    return;
  }
  // Read in every case, so that bytes nobody takes leave the port. The chunk's
  // storage is kept from one notification to the next.
  std::string chunk = std::move(chunk_);
  chunk.clear();
  if (deliver && !FRxBuffer.empty()) {
    // Bytes that terminator mode held, before a switch to raw mode, arrived
    // first: they lead the first raw chunk.
    chunk.append(FRxBuffer);
    FRxBuffer.clear();
    rxScanFrom_ = 0;
  }
  FThread->ReadComm(chunk, CharsReceived);
  if (deliver) {
    EventScope inEvent(*this);
    FReceiveCallBack(chunk);
  }
  chunk_ = std::move(chunk);
}

// Every complete message goes out now, in order: one left in the buffer would
// wait for a port event that may never come. Each byte is searched once: the
// search goes on where the last notification's ended, and the delivered
// messages leave the buffer together.
void TComPort::deliverMessages() {
  if (FTerminator.empty()) return;
  const std::string terminator = FTerminator;  // a handler's change counts from the next notification
  if (terminator != rxScanTerminator_) {
    rxScanTerminator_ = terminator;
    rxScanFrom_ = 0;
  }
  std::size_t from = std::min(rxScanFrom_, FRxBuffer.size());
  rxScanFrom_ = 0;  // in case a handler throws
  std::size_t delivered = 0;
  // Taken out before delivery, so a handler that throws cannot get it twice.
  struct Consume {
    std::string& buffer;
    std::size_t& count;
    ~Consume() { buffer.erase(0, count); }
  } consume{FRxBuffer, delivered};

  for (;;) {
    const auto end = FRxBuffer.find(terminator, from);
    if (end == std::string::npos) {
      // A terminator may start in the last bytes and end in the next chunk.
      const std::size_t rest = FRxBuffer.size() - delivered;
      rxScanFrom_ = rest >= terminator.size() - 1 ? rest - (terminator.size() - 1) : 0;
      return;
    }
    const std::size_t next = end + terminator.size();
    std::string message(FRxBuffer, delivered, next - delivered);
    delivered = from = next;
    EventScope inEvent(*this);
    FReceiveCallBack(message);
    if (!FOpen || !FReceiveCallBack) return;
  }
}

void TComPort::EventNotify(std::uint32_t EventWord, std::uint32_t ModemStatus) {
  using namespace platform;
  EventScope inEvent(*this);
  // A handler that closes the port ends the events of its opening: the rest of
  // this word is not reported.
  const bool wasOpen = FOpen;
  const auto fire = [&](std::uint32_t bit, const EventSlot<TStatusChanged>& handler, std::uint32_t line) {
    if (wasOpen && !FOpen) return;
    // Status is true when the line's bit in the sample is clear: for a change
    // after the sample that is the level after the change.
    if ((EventWord & bit) && handler) handler(!(ModemStatus & line));
  };
  fire(EV_CTS, FOnCTSChanged, MS_CTS_ON);
  fire(EV_DSR, FOnDSRChanged, MS_DSR_ON);
  fire(EV_RLSD, FOnRLSDChanged, MS_RLSD_ON);
  fire(EV_RING, FOnRingChanged, MS_RING_ON);
  if (wasOpen && !FOpen) return;
  if ((EventWord & EV_ERR) && FOnError) FOnError(this);
}
