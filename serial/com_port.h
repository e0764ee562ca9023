#pragma once
// TComPort: a non-visual component that owns one serial port. It opens the
// port with the line settings in its properties, writes byte strings to it,
// drives DTR and RTS, and delivers received bytes (raw chunks, or messages cut
// at a terminator) and modem-line events on the main thread.
//
// Every method runs on the main thread; the events fire there, inside the
// hand-overs that the application's main loop runs (hand_over.h). Close may be
// called from inside one of the component's own events: the port counts as
// closed at once, no further event of that opening fires, and the reader is
// waited for (and OnPortClose fired) from the main loop once the outermost
// event has returned, or by the next Open, Close or the destructor outside an
// event. Destroying the component from inside its own event is not allowed;
// from another port's event that fires inside its Close's or Open's wait for
// its reader, it is. From one that fires inside its destructor's wait it is
// not (the component is being destroyed already): the program stops with a
// message. The destructor drops an exception of OnPortClose.
//
// In a child made by fork() without exec, an opening inherited from the
// parent stays the parent's: the child's component sends nothing, drives no
// line and fires no event of it, and its Close, Open, destructor or exit
// waits for nothing, only gives back the child's copies of its descriptors
// and fires OnPortClose.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "com_error.h"
#include "com_types.h"
#include "component.h"
#include "event_slot.h"

class TCommThread;
namespace platform {
class ThreadEnd;  // threading/thread.h: what a wait for a reader's end holds on to
}

class TComPort : public TComponent {
 public:
  explicit TComPort(TComponent* AOwner = nullptr);
  ~TComPort() override;
  TComPort(const TComPort&) = delete;
  TComPort& operator=(const TComPort&) = delete;

  void Open();
  void Close();
  bool IsOpen() const { return FOpen; }
  void SetDTR(bool State);
  void SetRTS(bool State);
  // Queues every byte of Data, in order after earlier sends, and returns at
  // once. Any size: beyond what one WriteComm takes, it goes as consecutive writes.
  void Send(std::string_view Data);

  // The reader's notifications.
  void ReceiveNotify(std::uint32_t CharsReceived);
  void EventNotify(std::uint32_t EventWord, std::uint32_t ModemStatus);

  std::string GetTerminator() const;
  void SetTerminator(const std::string& Text);
  static std::string NextToken(std::string& Text, char Separator);

  // Enumeration names, as stored designs write them.
  std::string ParityToStr(TParity Parity) const;
  TParity StrToParity(const std::string& Text) const;
  std::string StopbToStr(TStopBit StopBits) const;
  TStopBit StrToStopb(const std::string& Text) const;

  // Properties. A change of the port or its line settings takes effect at the
  // next Open; the receive mode, terminator and events at the next notification.
  // A handler may change any handler, its own included, while it runs.
  const std::string& Port() const { return FPort; }
  void SetPort(const std::string& Value) { FPort = Value; }
  std::uint32_t Baud() const { return FBaud; }
  void SetBaud(std::uint32_t Value) { FBaud = Value; }
  std::uint8_t DataBits() const { return FDataBits; }
  void SetDataBits(std::uint8_t Value) { FDataBits = Value; }
  TParity Parity() const { return FParity; }
  void SetParity(TParity Value) { FParity = Value; }
  TStopBit StopBits() const { return FStopBits; }
  void SetStopBits(TStopBit Value) { FStopBits = Value; }
  std::uint32_t WinQSizeIn() const { return FWinQSizeIn; }
  void SetWinQSizeIn(std::uint32_t Value) { FWinQSizeIn = Value; }
  std::uint32_t WinQSizeOut() const { return FWinQSizeOut; }
  void SetWinQSizeOut(std::uint32_t Value) { FWinQSizeOut = Value; }
  TReceiveMode ReceiveMode() const { return FReceiveMode; }
  void SetReceiveMode(TReceiveMode Value) { FReceiveMode = Value; }

  void SetOnPortOpen(TNotifyEvent Handler) { FOnPortOpen = std::move(Handler); }
  void SetOnPortClose(TNotifyEvent Handler) { FOnPortClose = std::move(Handler); }
  void SetReceiveCallBack(TReceiveProc Handler) { FReceiveCallBack = std::move(Handler); }
  // The line events. While none of them has a handler, the port's line
  // changes and errors are not watched (no helper thread); the watching
  // starts with the first handler set and stops when the last is unset.
  void SetOnCTSChanged(TStatusChanged Handler);
  void SetOnDSRChanged(TStatusChanged Handler);
  void SetOnRingChanged(TStatusChanged Handler);
  void SetOnRLSDChanged(TStatusChanged Handler);
  void SetOnError(TNotifyEvent Handler);

 private:
  class EventScope;
  EComError openError(int systemError) const;
  void startReader();
  std::shared_ptr<platform::ThreadEnd> detachReader();
  void readerEnded();
  void postFinishEndedOpening();
  bool finishEndedOpening(bool fireClose);
  bool awaitReader(const std::shared_ptr<platform::ThreadEnd>& end, bool closeOwed);
  void deliverMessages();
  bool listensForLineEvents() const;
  bool heldByParent() const;  // open: whether this is a forked child's copy
  // Sets a line event's handler and tells the open reader when the first is
  // set or the last unset.
  template <class Fn>
  void setLineHandler(EventSlot<Fn>& slot, Fn handler);

  std::string FPort;
  std::uint32_t FBaud;
  std::uint8_t FDataBits;
  TParity FParity;
  TStopBit FStopBits;
  TReceiveMode FReceiveMode;
  TCommThread* FThread = nullptr;
  bool FOpen = false;
  bool watchingLines_ = false;  // what the open reader was last told
  // Taken at Open: Close waits on it without reading the reader, which may
  // release itself first.
  std::shared_ptr<platform::ThreadEnd> threadEnd_;
  // A handler may replace or unset itself while it runs (event_slot.h).
  EventSlot<TReceiveProc> FReceiveCallBack;
  EventSlot<TStatusChanged> FOnCTSChanged, FOnDSRChanged, FOnRingChanged, FOnRLSDChanged;
  EventSlot<TNotifyEvent> FOnError;
  EventSlot<TNotifyEvent> FOnPortOpen;
  EventSlot<TNotifyEvent> FOnPortClose;
  std::uint32_t FWinQSizeIn;
  std::uint32_t FWinQSizeOut;
  std::string FTerminator;
  std::string FRxBuffer;

  // How an opening ends. Three states, and what moves between them:
  //   open     FOpen, FThread and threadEnd_ set.
  //   ending   FOpen false, endedReader_ set: the reader is still to be waited
  //            for. closeDue_ when Close made it so from inside an event;
  //            finishPosted_ while a call to finish it is queued.
  //   closed   none of these set.
  // open -> closed: Close outside an event waits for the reader, then fires
  //   OnPortClose.
  // open -> ending: Close inside an event (closeDue_), or the reader ended on
  //   its own (readerEnded: the port went away, or a handler threw).
  // ending -> closed: finishEndedOpening, from the queued call, Open, Close or
  //   the destructor, once eventDepth_ is 0 (until then the reader waits for the
  //   event on the stack; the outermost EventScope queues the call again). It
  //   fires OnPortClose, except from the destructor without closeDue_.
  // destroying_ keeps an OnPortClose that the destructor fires from reopening.
  std::shared_ptr<platform::ThreadEnd> endedReader_;
  bool closeDue_ = false;      // the ending came from Close: OnPortClose is owed
  bool finishPosted_ = false;  // a call to finish it is queued for the main loop
  int eventDepth_ = 0;         // inside one of our own events
  bool destroying_ = false;
  // Where the next terminator search starts in FRxBuffer, for that terminator.
  std::size_t rxScanFrom_ = 0;
  std::string rxScanTerminator_;
  std::string chunk_;  // a raw chunk's storage, kept between notifications
  // A wait for one of our readers under way on the main thread's stack (the
  // innermost; a handler run by it may start another), so that a destructor
  // called from inside it can tell that wait's frame.
  struct ReaderWait {
    std::shared_ptr<platform::ThreadEnd> end;
    bool closeOwed;  // OnPortClose is to fire once the wait is over
    ReaderWait* outer;
    bool destroyed = false;
  };
  ReaderWait* readerWait_ = nullptr;
  // Lets a queued completion find out that the component is gone.
  std::shared_ptr<TComPort*> self_;
};

// Appends the names of the serial ports that can be opened exclusively.
void EnumPorts(std::vector<std::string>* Ports);

// Makes TComPort known to a form designer, through the hook a designer
// installs; without one it raises EComponentError.
void Register();
using TRegisterComponentsProc = std::function<void(const std::string& Page, const std::string& ClassName)>;
void setRegisterComponentsHook(TRegisterComponentsProc hook);
