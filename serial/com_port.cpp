#include "com_port.h"

#include "comm_thread.h"
#include "platform/main_thread.h"
#include "platform/serial_device.h"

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
      FSelf(std::make_shared<TComPort*>(this)) {}

TComPort::~TComPort() {
  if (FOpen) Close();
  FinishEndedOpening(false);
}

void TComPort::Open() {
  if (FOpen) return;
  // An opening that ended on its own still holds the port until its reader
  // has gone.
  FinishEndedOpening(true);

  auto* reader = new TCommThread(FPort);
  if (!reader->HandleValid()) {
    const int error = reader->LastError();
    delete reader;  // never started: no thread to stop
    throw EComError("TCOMPORT : cannot open " + FPort + "\r" + platform::systemErrorText(error));
  }
  reader->SetReceiveNotify([this](std::uint32_t n) { ReceiveNotify(n); });
  reader->SetLineEventNotify([this](std::uint32_t word, std::uint32_t status) { EventNotify(word, status); });
  reader->SetEndNotify([this] { ReaderEnded(); });
  reader->SetCommPars(FBaud, FDataBits, FParity, FStopBits);
  reader->ComHandle()->setupQueues(FWinQSizeIn, FWinQSizeOut);
  FThread = reader;
  FThreadEnd = reader->endHandle();
  FOpen = true;
  reader->start();
  if (FOnPortOpen) FOnPortOpen(this);
}

void TComPort::Close() {
  if (!FOpen) {
    FinishEndedOpening(true);
    return;
  }
  auto end = DetachReader();
  // From here on the reader may release itself at any moment; only the end
  // handle taken at Open is used.
  FThread->SignalTerminate();
  FThread = nullptr;
  platform::waitForEnd(end);
  if (FOnPortClose) FOnPortClose(this);
}

// On the main thread, inside the reader's last hand-over: the port went away
// or a handler threw. The reader is about to end; OnPortClose follows from the
// main loop once it has, so that a handler may open the port again.
void TComPort::ReaderEnded() {
  if (!FOpen) return;
  FEndedReader = DetachReader();
  FThread = nullptr;
  platform::post([self = std::weak_ptr<TComPort*>(FSelf)] {
    if (auto alive = self.lock()) (*alive)->FinishEndedOpening(true);
  });
}

// Closed from here on: no notification of the reader reaches the component.
// Returns what to wait on for the reader's end.
platform::ThreadEndHandle TComPort::DetachReader() {
  FOpen = false;
  FThread->SetReceiveNotify(nullptr);
  FThread->SetLineEventNotify(nullptr);
  FThread->SetEndNotify(nullptr);
  return std::move(FThreadEnd);
}

void TComPort::FinishEndedOpening(bool FireClose) {
  if (!FEndedReader) return;
  auto end = std::move(FEndedReader);
  platform::waitForEnd(end);
  if (FireClose && FOnPortClose) FOnPortClose(this);
}

void TComPort::SetDTR(bool State) {
  if (!FOpen) return;
  FThread->ComHandle()->escape(State ? platform::EscapeFunction::SetDtr : platform::EscapeFunction::ClearDtr);
}

void TComPort::SetRTS(bool State) {
  if (!FOpen) return;
  FThread->ComHandle()->escape(State ? platform::EscapeFunction::SetRts : platform::EscapeFunction::ClearRts);
}

void TComPort::Send(const std::string& Data) {
  if (!FOpen) return;
  FThread->WriteComm(Data.data(), static_cast<std::int32_t>(Data.size()));
}

void TComPort::ReceiveNotify(std::uint32_t CharsReceived) {
  if (!FThread) return;
  // Read in every case, so that bytes nobody takes leave the port.
  std::string data(CharsReceived, '\0');
  data.resize(FThread->ReadComm(data.data(), CharsReceived));
  if (!FOpen || !FReceiveCallBack) return;

  if (FReceiveMode == rmRAW) {
    FReceiveCallBack(data);
    return;
  }
  FRxBuffer += data;
  if (FTerminator.empty()) return;
  // Every complete message goes out now, in order: one left in the buffer
  // would wait for a port event that may never come.
  for (auto end = FRxBuffer.find(FTerminator); end != std::string::npos; end = FRxBuffer.find(FTerminator)) {
    const auto length = end + FTerminator.size();
    // Taken out before delivery, so a handler that throws cannot get it twice.
    std::string message = FRxBuffer.substr(0, length);
    FRxBuffer.erase(0, length);
    FReceiveCallBack(message);
    if (!FOpen || !FReceiveCallBack) break;
  }
}

void TComPort::EventNotify(std::uint32_t EventWord, std::uint32_t ModemStatus) {
  using namespace platform;
  // Status is true when the line's bit in the sample is clear: for a change
  // after the sample that is the level after the change.
  if ((EventWord & EV_CTS) && FOnCTSChanged) FOnCTSChanged(!(ModemStatus & MS_CTS_ON));
  if ((EventWord & EV_DSR) && FOnDSRChanged) FOnDSRChanged(!(ModemStatus & MS_DSR_ON));
  if ((EventWord & EV_RLSD) && FOnRLSDChanged) FOnRLSDChanged(!(ModemStatus & MS_RLSD_ON));
  if ((EventWord & EV_RING) && FOnRingChanged) FOnRingChanged(!(ModemStatus & MS_RING_ON));
  if ((EventWord & EV_ERR) && FOnError) FOnError(this);
}
