#pragma once
// The reader of one opening of a serial port. Creating it opens and prepares
// the port; its thread waits for port events and hands each over to the main
// thread, where EventHandler reads the error state and the number of waiting
// bytes and calls the owner's notifications. It owns the port, closes it when
// its thread ends, and then releases itself.
//
// Why a thread and a hand-over at all: the port must be watched all the time,
// also while the application's loop is busy or asleep, yet the component has
// no locks and its events belong on the main thread with the application's
// state. So this thread only waits in poll() and, for each port event, hands
// the work to the main thread and waits until it has run there: the port is
// read and the events fire on the main thread, one port event at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "com_types.h"
#include "event_slot.h"
#include "posix/serial_device.h"
#include "posix/stop_event.h"
#include "threading/thread.h"

class TCommThread : public platform::Thread {
 public:
  // The events the reader arms: RXCHAR, CTS, DSR, RLSD, ERR and RING.
  static constexpr std::uint32_t kEventMask = 0x1B9;

  explicit TCommThread(const std::string& Port);
  ~TCommThread() override;

  bool HandleValid() const { return FComHandle != nullptr; }
  // The reason the open failed (an errno value; EMFILE, say, when no
  // descriptor was left for the stop event), 0 after a successful open.
  int lastError() const { return lastError_; }
  // The open port; null when the open failed.
  platform::SerialDevice* ComHandle() const { return FComHandle.get(); }

  void SetReceiveNotify(TReceiveNotify Notify) { FReceiveNotify = std::move(Notify); }
  void SetLineEventNotify(TLineEventNotify Notify) { FLineEventNotify = std::move(Notify); }
  // Called on the main thread when the reader ends on its own: the port went
  // away, or an exception escaped a notification. The reader then stops.
  void setEndNotify(std::function<void()> notify) { endNotify_ = std::move(notify); }

  void SetCommPars(std::uint32_t BaudRate, std::uint8_t ByteSize, std::uint32_t Parity, TStopBit StopBits);
  // Whether the port's line events are watched for (SerialDevice::watchLines):
  // before start() at once, afterwards from the reader's next wait.
  void WatchLines(bool On);
  void ClearComm();
  void SignalTerminate();
  // Returns the bytes read, fewer than Count only when the port failed.
  std::uint32_t ReadComm(void* Buffer, std::uint32_t Count);
  // The same, appended to Out: no zero-filled buffer per chunk.
  std::uint32_t ReadComm(std::string& Out, std::uint32_t Count);
  std::int32_t WriteComm(const void* Buffer, std::int32_t Count);

 protected:
  void Execute() override;
  // In a forked child: the copies of the port's and the event's descriptors
  // go at once, the object itself once its event handler, if the child runs
  // it (forked inside one of its events), has returned.
  void releaseCopy() override;

 private:
  bool serve();
  void EventHandler();
  void endHandler();

  platform::Dcb FDCB;
  // Made with the reader, not when its thread starts, so that a stop request
  // right after the start is never lost; before the port, so that a process
  // out of descriptors fails the open without touching the device. The port
  // wakes this reader's wait through it too, so it is declared (and lives)
  // before FComHandle.
  std::optional<platform::StopEvent> FCloseEvent;
  std::uint32_t FEventMask = 0;
  std::uint32_t FModemStatus = 0;
  std::unique_ptr<platform::SerialDevice> FComHandle;
  // The owner unsets these from inside them (a Close in an event, the end).
  EventSlot<TReceiveNotify> FReceiveNotify;
  EventSlot<TLineEventNotify> FLineEventNotify;
  EventSlot<std::function<void()>> endNotify_;
  std::uint32_t FErrors = 0;
  int lastError_ = 0;
  bool portGone_ = false;  // set by EventHandler when the error state cannot be read
  bool handlingEvent_ = false;
  bool releaseAfterEvent_ = false;
};
