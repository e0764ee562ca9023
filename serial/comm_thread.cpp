#include "comm_thread.h"

#include <system_error>

#include "threading/main_thread.h"

using platform::EscapeFunction;

TCommThread::TCommThread(const std::string& Port) {
  try {
    FCloseEvent.emplace();
  } catch (const std::system_error& e) {
    lastError_ = e.code().value();
    return;
  }
  int error = 0;
  FComHandle = platform::serialBackend().open(Port, *FCloseEvent, error);
  if (!FComHandle) {
    // Nothing else is touched, so the reason stays for the caller.
    lastError_ = error;
    return;
  }
  // The reader's own settings; the owner writes its own with SetCommPars.
  FComHandle->getState(FDCB);
  FDCB.BaudRate = 9600;
  FDCB.ByteSize = 8;
  FDCB.Parity = platform::EVENPARITY;
  FDCB.StopBits = platform::ONESTOPBIT;
  FDCB.flags = 1;
  FComHandle->setupQueues(512, 512);
  FComHandle->setState(FDCB);
  FComHandle->setEventMask(kEventMask);
  ClearComm();
  setPriority(platform::ThreadPriority::AboveNormal);
  setFreeOnTerminate(true);
}

// Runs on the reader thread when it releases itself (or on the main thread for
// a reader whose open failed): the port closes here.
TCommThread::~TCommThread() = default;

void TCommThread::SetCommPars(std::uint32_t BaudRate, std::uint8_t ByteSize, std::uint32_t Parity, TStopBit StopBits) {
  FComHandle->getState(FDCB);
  FDCB.BaudRate = BaudRate;
  FDCB.ByteSize = ByteSize;
  FDCB.Parity = static_cast<std::uint8_t>(Parity);
  FDCB.StopBits = StopBits;
  FDCB.flags = 1;
  FComHandle->setState(FDCB);
}

void TCommThread::WatchLines(bool On) { FComHandle->watchLines(On, !started()); }

void TCommThread::ClearComm() {
  FComHandle->purge(platform::PURGE_ALL);
  FComHandle->escape(EscapeFunction::ClearDtr);
  FComHandle->escape(EscapeFunction::ClearRts);
}

void TCommThread::SignalTerminate() {
  FReceiveNotify = nullptr;
  if (leftInParent()) {
    // A child made by fork() while the port was open has no reader to stop:
    // it releases its copy, and its descriptors with it, at once. The port
    // stays the parent's (PosixSerialDevice's destructor).
    releaseForkedCopy();
    return;
  }
  // The reader may end and release itself from here on: touch nothing after.
  FCloseEvent->set();
}

void TCommThread::Execute() {
  bool endedOnItsOwn = true;
  try {
    endedOnItsOwn = serve();
  } catch (...) {
    // Whatever left the loop (the port layer ran out of memory, say), the
    // owner still counts the port open: it must hear of the end below.
  }
  if (endedOnItsOwn) {
    // Queueing a hand-over allocates nothing, so the owner always hears of the
    // end. Should its own bookkeeping throw, the exception leaves Execute: the
    // thread records it (fatalException) and ends all the same.
    platform::synchronize([this] { endHandler(); });
    terminate();
  }
}

// Waits for port events and hands each over; false when told to stop, true
// when the port or a notification ended the opening.
bool TCommThread::serve() {
  while (!terminated()) {
    FEventMask = 0;
    FModemStatus = 0;
    // A port that cannot be armed or waited on is gone; waiting again at once
    // would only spin.
    if (!FComHandle->armWait()) return true;
    FComHandle->modemStatus(FModemStatus);
    switch (FComHandle->waitEvent(*FCloseEvent, FEventMask)) {
      case platform::WaitOutcome::Stop:
        setPriority(platform::ThreadPriority::Lowest);
        FComHandle->setEventMask(0);
        terminate();
        break;
      case platform::WaitOutcome::PortEvent:
        try {
          platform::synchronize([this] { EventHandler(); });
        } catch (...) {
          // A notification threw on the main thread: this opening is over.
          portGone_ = true;
        }
        if (portGone_) return true;
        break;
      case platform::WaitOutcome::Failed:
        return true;
    }
  }
  return false;
}

void TCommThread::EventHandler() {
  // A child forked inside a notification may release its copy of this reader
  // there (a Close): the release waits for the handler's end, here.
  struct Handling {
    TCommThread& reader;
    explicit Handling(TCommThread& r) : reader(r) { reader.handlingEvent_ = true; }
    ~Handling() {
      reader.handlingEvent_ = false;
      if (reader.releaseAfterEvent_) delete &reader;
    }
    Handling(const Handling&) = delete;
    Handling& operator=(const Handling&) = delete;
  } handling(*this);
  std::uint32_t waiting = 0;
  if (!FComHandle->clearError(FErrors, waiting)) {
    // Never pass on a count that could not be read.
    portGone_ = true;
    return;
  }
  if (FEventMask & platform::EV_RXCHAR) {
    if (FReceiveNotify) FReceiveNotify(waiting);
    FEventMask &= ~platform::EV_RXCHAR;
  }
  if (FEventMask != 0 && FLineEventNotify) FLineEventNotify(FEventMask, FModemStatus);
}

void TCommThread::releaseCopy() {
  FComHandle.reset();  // before the event it refers to
  FCloseEvent.reset();
  if (handlingEvent_) {
    releaseAfterEvent_ = true;
    return;
  }
  delete this;
}

void TCommThread::endHandler() {
  if (endNotify_) endNotify_();
}

std::uint32_t TCommThread::ReadComm(void* Buffer, std::uint32_t Count) {
  if (Count == 0) return 0;
  return FComHandle->read(Buffer, Count);
}

std::uint32_t TCommThread::ReadComm(std::string& Out, std::uint32_t Count) {
  if (Count == 0) return 0;
  return FComHandle->readInto(Out, Count);
}

std::int32_t TCommThread::WriteComm(const void* Buffer, std::int32_t Count) { return FComHandle->write(Buffer, Count); }
