#pragma once
// A serial port on another machine, reached through a serial port server that
// speaks RFC 2217 (ser2net's telnet(rfc2217) accepter): the same device the
// reader waits on as a tty, over one TCP connection.
//
// The connection carries the port's data with the server's telnet commands
// mixed in: its answers to the line settings, and its notifications of
// modem-line changes and line errors. The reader thread alone reads it, in
// its one poll(), and keeps the data for the main thread, which takes it
// inside the hand-over (the reader waits meanwhile); the notifications
// become the reader's events. Before the reader's first wait the main
// thread reads it instead, to open: nothing else reads it then.
//
// Whatever the server leaves unanswered costs a bounded wait, never the
// opening: see kConnectWithin and the two bounds after it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "net/com_port_option.h"
#include "net/network_port_name.h"
#include "net/telnet_options.h"
#include "net/telnet_reader.h"
#include "posix/serial_device.h"
#include "posix/write_queue.h"

namespace platform::net {

// The name's lookup, the connection and the server's first word, together.
// A refused connection fails at once.
constexpr std::chrono::milliseconds kConnectWithin{5000};
// After the server's first word: its answers to the telnet options the
// client asks for (BINARY, COM-PORT-OPTION).
constexpr std::chrono::milliseconds kOptionsWithin{1000};
// The answers to one round of line settings, while opening.
constexpr std::chrono::milliseconds kSettingsWithin{1000};

class NetSerialDevice : public SerialDevice, private TelnetCommands {
 public:
  // Connects to the server named rfc2217://HOST:PORT and agrees on the
  // telnet options; null with error set when it cannot (systemErrorText).
  static std::unique_ptr<SerialDevice> open(const std::string& name, StopEvent& event, int& error);
  ~NetSerialDevice() override;

  // What the server acknowledged; a value it never answered is the one asked.
  bool getState(Dcb& dcb) override;
  // Sends the line settings; before the reader's first wait, also waits (up
  // to kSettingsWithin) for the server's answers. False when the server
  // does not speak COM-PORT-OPTION or no port takes the setting.
  bool setState(const Dcb& dcb) override;
  bool setupQueues(std::uint32_t inSize, std::uint32_t outSize) override;
  bool setEventMask(std::uint32_t mask) override;
  // Asks the server to purge; received bytes kept here go too (before the
  // reader's first wait). Bytes kept for writing stay: they may hold the
  // rest of a telnet command.
  bool purge(std::uint32_t flags) override;
  bool escape(EscapeFunction function) override;
  void watchLines(bool on, bool beforeWaits) override;
  bool armWait() override;
  WaitOutcome waitEvent(const StopEvent& stop, std::uint32_t& eventWord) override;
  // The modem lines as the server reported them before the next event (the
  // reader samples them before each wait); false before its first report.
  bool modemStatus(std::uint32_t& status) override;
  bool clearError(std::uint32_t& errors, std::uint32_t& inQueue) override;
  std::uint32_t read(void* buffer, std::uint32_t count) override;
  std::uint32_t readInto(std::string& out, std::uint32_t count) override;
  std::int32_t write(const void* buffer, std::int32_t count) override;

 private:
  using Clock = std::chrono::steady_clock;
  NetSerialDevice(int fd, StopEvent& event);

  // Opening: sends the option requests and reads until they are settled.
  // False with error set when the server never speaks or refuses the option.
  bool negotiate(Clock::time_point deadline, int& error);
  // Reads (and writes kept bytes) on the calling thread until done() or the
  // deadline; false when the connection ended.
  template <class Done>
  bool exchangeUntil(Clock::time_point deadline, Done done);
  // Takes what the connection has, a bounded amount; data goes to in_,
  // commands are answered or recorded. False when the connection has ended
  // (data that came before the end is kept all the same).
  bool receive();
  void send(const std::string& bytes);
  std::size_t unread() const { return in_.size() - inHead_; }

  // TelnetCommands, for the thread that reads.
  void negotiation(std::uint8_t verb, std::uint8_t option) override;
  void subnegotiation(std::uint8_t option, std::string_view payload) override;
  void takeModemState(std::uint8_t state);
  void takeLineState(std::uint8_t state);
  void addReport(std::uint32_t events, std::uint32_t modemAfter);
  // Removes the oldest report, the modem status moving on to its own; its events.
  std::uint32_t takeFrontReport();

  int fd_;
  StopEvent& event_;
  WriteQueue out_{Descriptor::Socket};
  TelnetReader reader_;
  TelnetOptions options_;
  // Whether the server agreed to RFC 2217, and to take our bytes as binary
  // (read by the main thread's writes, changed by the reading thread).
  std::atomic<bool> comPort_{false};
  std::atomic<bool> sendsBinary_{false};
  bool serverSpoke_ = false;
  // The reader thread has begun waiting: from then on only it reads.
  std::atomic<bool> waitsBegun_{false};

  // Received data: appended by the reading thread, taken by the main thread
  // inside the hand-over.
  std::string in_;
  std::size_t inHead_ = 0;
  bool unreported_ = false;  // data came that no wait has reported yet
  bool ended_ = false;       // the connection has ended (reading thread)

  std::atomic<std::uint32_t> mask_{0};
  std::atomic<bool> maskChanged_{false};
  std::atomic<bool> linesWanted_{false};
  // The server's notifications not yet reported, in order (reading thread):
  // each is reported by a wait of its own, so that a line that changed twice
  // fires twice, each time with the modem status as it was before.
  struct LineReport {
    std::uint32_t events;      // EV_ bits
    std::uint32_t modemAfter;  // MS_ bits
  };
  std::deque<LineReport> reports_;
  // The modem lines before the next report (MS_ bits), and whether any came.
  std::atomic<std::uint32_t> modem_{0};
  std::atomic<bool> modemKnown_{false};
  std::uint32_t sampled_ = 0;             // what the last modemStatus() gave (reader thread)
  std::atomic<std::uint32_t> errors_{0};  // CE_ flags since the last error read

  Dcb asked_;                        // the settings last sent
  bool settingsUnanswered_ = false;  // a round of them got no answer at all
  RemotePortState answers_;          // what the server acknowledged
  std::string escaped_;              // a write's bytes as they go out (main thread)
};

}  // namespace platform::net
