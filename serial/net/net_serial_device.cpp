#include "net/net_serial_device.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "net/tcp_connect.h"
#include "retry_on_eintr.h"
#include "threading/fork_fence.h"

namespace platform::net {
namespace {

// Read per wait at most, and kept unread at most before the connection is
// left to the kernel's flow control: the owner takes every chunk it is told
// of, so this bounds the memory a fast sender can cost.
constexpr std::size_t kReadPiece = std::size_t{16} * 1024;
constexpr std::size_t kMostUnread = std::size_t{64} * 1024;
// Notifications kept for the owner's events at most (each is a few bytes).
constexpr std::size_t kMostReports = 256;

// The notifications the component has events for. Modem state: the four
// lines and their changes. Line state: break and the three errors (not data
// ready or the transmitter's state, which would come with every byte).
constexpr std::uint8_t kModemStateMask = 0xff;
constexpr std::uint8_t kLineStateMask = line::kBreak | line::kFramingError | line::kParityError | line::kOverrun;

// The server's parity and stop-size codes against the line settings' own,
// both ways; a code of the server's that means nothing gives nullopt.
constexpr std::uint8_t rfcParity(std::uint8_t parity) { return static_cast<std::uint8_t>(parity + 1); }
constexpr std::optional<std::uint8_t> parityOf(std::uint8_t rfc) {
  if (rfc < 1 || rfc > 5) return std::nullopt;
  return static_cast<std::uint8_t>(rfc - 1);
}
constexpr std::uint8_t rfcStopSize(std::uint8_t stopBits) {
  return stopBits == ONESTOPBIT ? 1 : stopBits == TWOSTOPBITS ? 2 : 3;
}
constexpr std::optional<std::uint8_t> stopBitsOf(std::uint8_t rfc) {
  if (rfc == 1) return ONESTOPBIT;
  if (rfc == 2) return TWOSTOPBITS;
  if (rfc == 3) return ONE5STOPBITS;
  return std::nullopt;
}

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

}  // namespace

std::unique_ptr<SerialDevice> NetSerialDevice::open(const std::string& name, StopEvent& event, int& error) {
  const auto address = parseNetworkPortName(name);
  if (!address) {
    error = EINVAL;
    return nullptr;
  }
  const auto deadline = Clock::now() + kConnectWithin;
  const int fd = connectWithin(*address, deadline, error);
  if (fd < 0) return nullptr;
  std::unique_ptr<NetSerialDevice> device;
  try {
    device.reset(new NetSerialDevice(fd, event));
  } catch (const std::bad_alloc&) {
    close(fd);
    error = ENOMEM;
    return nullptr;
  }
  if (!device->negotiate(deadline, error)) return nullptr;
  error = 0;
  return device;
}

NetSerialDevice::NetSerialDevice(int fd, StopEvent& event) : fd_(fd), event_(event) {}

// Bytes not yet sent are abandoned, as on a tty: the close returns at once.
NetSerialDevice::~NetSerialDevice() { close(fd_); }

bool NetSerialDevice::negotiate(Clock::time_point deadline, int& error) {
  send(options_.opening());
  // The server's first word within the whole bound; its answers to the
  // options within a bound of their own from then on.
  bool open = exchangeUntil(deadline, [&] { return serverSpoke_; });
  const auto settled = [&] {
    return options_.oursSettled(kOptionComPort) && options_.oursSettled(kOptionBinary) &&
           options_.serversSettled(kOptionBinary);
  };
  if (open && serverSpoke_) open = exchangeUntil(Clock::now() + kOptionsWithin, settled);
  if (!open) {
    error = ECONNRESET;
    return false;
  }
  if (!serverSpoke_) {
    // Connected, but nothing answers: not a serial port server, or one that hangs.
    error = ETIMEDOUT;
    return false;
  }
  if (options_.oursSettled(kOptionComPort) && !options_.ours(kOptionComPort)) {
    // A telnet server that refuses RFC 2217 serves no serial port settings.
    error = EPROTONOSUPPORT;
    return false;
  }
  if (comPort_.load()) {
    send(comPortRequest(ComPortCommand::SetLinestateMask, kLineStateMask) +
         comPortRequest(ComPortCommand::SetModemstateMask, kModemStateMask));
  }
  return true;
}

template <class Done>
bool NetSerialDevice::exchangeUntil(Clock::time_point deadline, Done done) {
  while (!done()) {
    const int wait = millisecondsUntil(deadline);
    if (wait == 0) return !ended_;
    pollfd fd{fd_, static_cast<short>(POLLIN | (out_.pending() ? POLLOUT : 0)), 0};
    const int ready = poll(&fd, 1, wait);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    if ((fd.revents & POLLOUT) && !out_.drain(fd_)) return false;
    if ((fd.revents & (POLLIN | POLLHUP | POLLERR)) && !receive()) return false;
  }
  return true;
}

void NetSerialDevice::send(const std::string& bytes) {
  if (bytes.empty()) return;
  bool startedKeeping = false;
  {
    // A forked child's copy of the queue must not be one this left half changed.
    ForkFence section;
    out_.post(fd_, bytes.data(), bytes.size(), startedKeeping);
  }
  if (startedKeeping) event_.wake();
}

bool NetSerialDevice::receive() {
  if (ended_) return false;
  // Storage kept from chunk to chunk; what the owner took leaves first.
  if (inHead_ == in_.size()) {
    in_.clear();
    inHead_ = 0;
  } else if (inHead_ > in_.size() / 2) {
    in_.erase(0, inHead_);
    inHead_ = 0;
  }
  // ser2net leaves Nagle on and may send an answer in two pieces, the
  // second only once the first is acknowledged: a delayed acknowledgement
  // (40 ms) would hold every such answer back. Quick mode is not sticky, so
  // it is asked for at each read.
  const int quick = 1;
  (void)setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &quick, sizeof quick);
  char piece[kReadPiece];
  const std::size_t before = in_.size();
  for (std::size_t taken = 0; taken < kMostUnread && unread() < kMostUnread;) {
    const ssize_t n = retryOnEintr([&] { return recv(fd_, piece, sizeof piece, 0); });
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      ended_ = true;  // closed by the peer, reset, or a dead peer's timeout
      break;
    }
    serverSpoke_ = true;
    reader_.feed(std::string_view(piece, static_cast<std::size_t>(n)), in_, *this);
    taken += static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < sizeof piece) break;
  }
  if (in_.size() > before) unreported_ = true;
  return !ended_;
}

void NetSerialDevice::negotiation(std::uint8_t verb, std::uint8_t option) {
  send(options_.answer(verb, option));
  reader_.setPeerSendsBinary(options_.servers(kOptionBinary));
  sendsBinary_.store(options_.ours(kOptionBinary));
  comPort_.store(options_.ours(kOptionComPort));
}

void NetSerialDevice::subnegotiation(std::uint8_t option, std::string_view payload) {
  if (option != kOptionComPort) return;
  std::uint8_t value = 0;
  switch (takeServerReport(payload, answers_, value)) {
    case ServerReport::ModemState:
      takeModemState(value);
      break;
    case ServerReport::LineState:
      takeLineState(value);
      break;
    case ServerReport::Answer:
    case ServerReport::Ignored:
    case ServerReport::Malformed:  // nothing to act on: the stream goes on
      break;
  }
}

void NetSerialDevice::addReport(std::uint32_t events, std::uint32_t modemAfter) {
  // A server that floods notifications while the owner is busy costs a
  // bounded queue: the newest merge into the last kept.
  if (reports_.size() >= kMostReports) {
    reports_.back().events |= events;
    reports_.back().modemAfter = modemAfter;
    return;
  }
  reports_.push_back({events, modemAfter});
}

void NetSerialDevice::takeModemState(std::uint8_t state) {
  // The server marks what changed since its last report. RFC 2217 names the
  // ring's mark its trailing edge; ser2net sets it at both edges.
  std::uint32_t events = 0;
  if (state & modem::kCtsChanged) events |= EV_CTS;
  if (state & modem::kDsrChanged) events |= EV_DSR;
  if (state & modem::kCarrierChanged) events |= EV_RLSD;
  if (state & modem::kRingTrailingEdge) events |= EV_RING;
  // The levels sit where the modem status has them (MS_CTS_ON .. MS_RLSD_ON).
  addReport(events, state & (modem::kCts | modem::kDsr | modem::kRing | modem::kCarrier));
}

void NetSerialDevice::takeLineState(std::uint8_t state) {
  std::uint32_t errors = 0;
  if (state & line::kBreak) errors |= CE_BREAK;
  if (state & line::kFramingError) errors |= CE_FRAME;
  if (state & line::kParityError) errors |= CE_RXPARITY;
  if (state & line::kOverrun) errors |= CE_OVERRUN;
  if (errors == 0) return;
  errors_.fetch_or(errors);
  const std::uint32_t modemAfter = reports_.empty() ? modem_.load() : reports_.back().modemAfter;
  addReport(EV_ERR, modemAfter);
}

bool NetSerialDevice::getState(Dcb& dcb) {
  dcb = asked_;
  if (answers_.baud && *answers_.baud != 0) dcb.BaudRate = *answers_.baud;
  if (answers_.dataSize && *answers_.dataSize >= 5 && *answers_.dataSize <= 8) dcb.ByteSize = *answers_.dataSize;
  if (answers_.parity) dcb.Parity = parityOf(*answers_.parity).value_or(dcb.Parity);
  if (answers_.stopSize) dcb.StopBits = stopBitsOf(*answers_.stopSize).value_or(dcb.StopBits);
  return true;
}

bool NetSerialDevice::setState(const Dcb& dcb) {
  if (!comPort_.load()) return false;
  const bool valid = dcb.BaudRate > 0 && dcb.ByteSize >= 5 && dcb.ByteSize <= 8 && dcb.Parity <= SPACEPARITY &&
                     dcb.StopBits <= TWOSTOPBITS;
  if (!valid) return false;
  asked_ = dcb;
  // This round's answers replace the last round's.
  answers_.baud.reset();
  answers_.dataSize.reset();
  answers_.parity.reset();
  answers_.stopSize.reset();
  send(setBaudrateRequest(dcb.BaudRate) + comPortRequest(ComPortCommand::SetDatasize, dcb.ByteSize) +
       comPortRequest(ComPortCommand::SetParity, rfcParity(dcb.Parity)) +
       comPortRequest(ComPortCommand::SetStopsize, rfcStopSize(dcb.StopBits)) +
       comPortRequest(ComPortCommand::SetControl, control::kNoFlowControl));
  // A server that left a whole round unanswered is not waited for again.
  if (!waitsBegun_.load() && !settingsUnanswered_) {
    exchangeUntil(Clock::now() + kSettingsWithin,
                  [&] { return answers_.baud && answers_.dataSize && answers_.parity && answers_.stopSize; });
    settingsUnanswered_ = !answers_.baud && !answers_.dataSize && !answers_.parity && !answers_.stopSize;
  }
  return true;
}

bool NetSerialDevice::setupQueues(std::uint32_t, std::uint32_t) { return true; }

bool NetSerialDevice::setEventMask(std::uint32_t mask) {
  mask_.store(mask);
  maskChanged_.store(true);
  event_.wake();
  return true;
}

bool NetSerialDevice::purge(std::uint32_t flags) {
  const bool rx = flags & (PURGE_RXABORT | PURGE_RXCLEAR);
  const bool tx = flags & (PURGE_TXABORT | PURGE_TXCLEAR);
  if (rx && !waitsBegun_.load()) {
    inHead_ = in_.size();
    unreported_ = false;
  }
  if (!comPort_.load() || !(rx || tx)) return true;
  const std::uint8_t which = rx && tx ? purge::kBoth : rx ? purge::kReceive : purge::kTransmit;
  send(comPortRequest(ComPortCommand::PurgeData, which));
  return true;
}

bool NetSerialDevice::escape(EscapeFunction function) {
  if (!comPort_.load()) return false;
  std::uint8_t value = 0;
  switch (function) {
    case EscapeFunction::SetDtr:
      value = control::kDtrOn;
      break;
    case EscapeFunction::ClearDtr:
      value = control::kDtrOff;
      break;
    case EscapeFunction::SetRts:
      value = control::kRtsOn;
      break;
    case EscapeFunction::ClearRts:
      value = control::kRtsOff;
      break;
  }
  // Not waited for: a server whose port has no modem lines never answers.
  send(comPortRequest(ComPortCommand::SetControl, value));
  return true;
}

void NetSerialDevice::watchLines(bool on, bool) {
  // The notifications come in the data stream whether or not anybody
  // listens: only whether they become events changes, from the next report.
  linesWanted_.store(on);
}

bool NetSerialDevice::armWait() {
  waitsBegun_.store(true);
  maskChanged_.store(false);
  return true;
}

WaitOutcome NetSerialDevice::waitEvent(const StopEvent& stop, std::uint32_t& eventWord) {
  eventWord = 0;
  for (;;) {
    if (stop.isSet()) return WaitOutcome::Stop;
    const std::uint32_t mask = mask_.load();
    const std::uint32_t lineMask = linesWanted_.load() ? mask : 0;
    // Reports nobody listens for only move the modem status on.
    bool moved = false;
    while (!reports_.empty() && (reports_.front().events & lineMask) == 0) {
      takeFrontReport();
      moved = true;
    }
    std::uint32_t word = unreported_ ? EV_RXCHAR & mask : 0;
    // A line moved (a ring began) since the caller sampled the status: the
    // next change's event must come with the status sampled again, so this
    // wait ends first, with the data alone or with nothing.
    const bool resample = moved && lineMask != 0 && modem_.load() != sampled_;
    if (!resample && !reports_.empty()) {
      // The status sampled before this wait is the one before the change;
      // the next wait's is the one after.
      word |= takeFrontReport() & lineMask;
    }
    if (word != 0 || resample) {
      if (word & EV_RXCHAR) unreported_ = false;
      eventWord = word;
      return WaitOutcome::PortEvent;
    }
    if (ended_) return WaitOutcome::Failed;

    // With the owner's bytes unread up to the bound (it takes all it is told
    // of, so only while nobody listens for them), the connection waits: the
    // kernel's flow control holds the server back. So does its hang-up,
    // which would otherwise end every poll at once.
    const bool room = unread() < kMostUnread;
    const short socketEvents = static_cast<short>((room ? POLLIN : 0) | (out_.pending() ? POLLOUT : 0));
    pollfd fds[2] = {
        {stop.fd(), POLLIN, 0},
        {socketEvents != 0 ? fd_ : -1, socketEvents, 0},
    };
    if (retryOnEintr([&] { return poll(fds, 2, -1); }) < 0) return WaitOutcome::Failed;
    if (fds[0].revents) {
      event_.drain();
      if (stop.isSet()) return WaitOutcome::Stop;
      if (maskChanged_.exchange(false)) return WaitOutcome::PortEvent;  // word 0
    }
    if (fds[1].revents & POLLNVAL) return WaitOutcome::Failed;
    if (fds[1].revents & POLLOUT) {
      ForkFence section;
      if (!out_.drain(fd_)) ended_ = true;
    }
    // A hang-up or an error is read as the connection's end (after the
    // data that came before it).
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) receive();
  }
}

std::uint32_t NetSerialDevice::takeFrontReport() {
  const LineReport report = reports_.front();
  reports_.pop_front();
  modem_.store(report.modemAfter);
  modemKnown_.store(true);
  return report.events;
}

bool NetSerialDevice::modemStatus(std::uint32_t& status) {
  sampled_ = modem_.load();
  status = sampled_;
  return modemKnown_.load();
}

bool NetSerialDevice::clearError(std::uint32_t& errors, std::uint32_t& inQueue) {
  errors = errors_.exchange(0);
  inQueue = static_cast<std::uint32_t>(unread());
  return true;
}

std::uint32_t NetSerialDevice::read(void* buffer, std::uint32_t count) {
  const std::size_t n = std::min<std::size_t>(count, unread());
  std::memcpy(buffer, in_.data() + inHead_, n);
  inHead_ += n;
  return static_cast<std::uint32_t>(n);
}

std::uint32_t NetSerialDevice::readInto(std::string& out, std::uint32_t count) {
  const std::size_t n = std::min<std::size_t>(count, unread());
  out.append(in_, inHead_, n);
  inHead_ += n;
  return static_cast<std::uint32_t>(n);
}

std::int32_t NetSerialDevice::write(const void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  const std::string_view data(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
  escaped_.clear();
  try {
    appendData(data, escaped_, sendsBinary_.load());
  } catch (const std::bad_alloc&) {
    return 0;  // dropped, as a write that cannot be queued is
  }
  bool startedKeeping = false;
  const std::size_t written = out_.post(fd_, escaped_.data(), escaped_.size(), startedKeeping);
  if (startedKeeping) event_.wake();
  if (written == escaped_.size()) return count;
  // How many of the caller's bytes left whole with what was written.
  return static_cast<std::int32_t>(dataBytesIn(data, written, sendsBinary_.load()));
}

}  // namespace platform::net
