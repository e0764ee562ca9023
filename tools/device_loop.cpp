#include "device_loop.h"

#include "retry_on_eintr.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavlo::sim {

namespace {

using Clock = std::chrono::steady_clock;

// Output beyond this while no one reads is dropped rather than hoarded.
constexpr std::size_t kMaxQueuedBytes = std::size_t{64} * 1024;

// What the failed call says, in the thread-safe GNU strerror_r: strerror may
// share its buffer between threads.
std::string errnoText(const char* call) {
  char buffer[256];
  return std::string(call) + ": " + strerror_r(errno, buffer, sizeof buffer);
}

timespec toTimespec(Clock::duration d) {
  d = std::max(d, Clock::duration::zero());
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d);
  return {static_cast<time_t>(seconds.count()),
          static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(d - seconds).count())};
}

}  // namespace

DeviceLoop::DeviceLoop(pty::PtyPair& terminal, SimSession& session, LinePacer& pacer, int stopFd,
                       std::optional<Clock::time_point> hangUpAt, Log log, bool logWrites)
    : terminal_(terminal),
      session_(session),
      pacer_(pacer),
      stopFd_(stopFd),
      hangUpAt_(hangUpAt),
      log_(std::move(log)),
      logWrites_(logWrites) {}

LoopEnd DeviceLoop::run() {
  std::string error;
  while (true) {
    const Clock::time_point now = Clock::now();
    if (hangUpAt_ && now >= *hangUpAt_) return {LoopEnd::Reason::HangUpTime, 0, {}};
    if (!writeDue(now, error)) return {LoopEnd::Reason::LineGone, 0, error};

    // Sleep until the next thing that is due; with nothing due, until a
    // byte or a signal comes. The track countdown needs no wake-up: the
    // model works it out when asked.
    std::optional<Clock::time_point> wake;
    if (!outgoing_.empty() && !waitingForRoom_) wake = outgoing_.front().due;
    if (hangUpAt_) wake = wake ? std::min(*wake, *hangUpAt_) : *hangUpAt_;
    timespec timeout{};
    if (wake) timeout = toTimespec(*wake - now);

    pollfd fds[2] = {
        {stopFd_, POLLIN, 0},
        {terminal_.master(), static_cast<short>(POLLIN | (waitingForRoom_ ? POLLOUT : 0)), 0},
    };
    if (::ppoll(fds, 2, wake ? &timeout : nullptr, nullptr) < 0) {
      if (errno == EINTR) continue;
      return {LoopEnd::Reason::LineGone, 0, errnoText("poll")};
    }

    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      const ssize_t n = platform::retryOnEintr([&] { return ::read(stopFd_, &info, sizeof info); });
      return {LoopEnd::Reason::Signal, n == sizeof info ? static_cast<int>(info.ssi_signo) : 0, {}};
    }
    const short events = fds[1].revents;
    if (events & POLLOUT) waitingForRoom_ = false;
    if (events & POLLIN) {
      if (!readCommands(error)) return {LoopEnd::Reason::LineGone, 0, error};
    } else if (events & (POLLHUP | POLLERR | POLLNVAL)) {
      // We hold the slave, so this should not happen; if it does, the
      // descriptor would wake poll without end: leave.
      return {LoopEnd::Reason::LineGone, 0, "master reports a hang-up"};
    }
  }
}

bool DeviceLoop::readCommands(std::string& error) {
  std::uint8_t buffer[512];
  const ssize_t n = platform::retryOnEintr([&] { return ::read(terminal_.master(), buffer, sizeof buffer); });
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (n <= 0) {
    error = n == 0 ? "end of file on the master" : errnoText("read");
    return false;
  }

  const Clock::time_point now = Clock::now();
  for (SessionEvent& event : session_.receive({buffer, static_cast<std::size_t>(n)})) {
    log_(event.logLine);
    if (event.output.empty()) continue;
    if (outgoingBytes_ + event.output.size() > kMaxQueuedBytes) {
      log_("sim dropped " + std::to_string(event.output.size()) + " bytes: no one reads the line");
      continue;
    }
    for (ScheduledWrite& write : pacer_.schedule(event.output, now)) {
      outgoingBytes_ += write.bytes.size();
      outgoing_.push_back(std::move(write));
    }
  }
  return true;
}

bool DeviceLoop::writeDue(Clock::time_point now, std::string& error) {
  // Due times never decrease along the queue, so the front decides.
  while (!waitingForRoom_ && !outgoing_.empty() && outgoing_.front().due <= now) {
    std::vector<std::uint8_t>& bytes = outgoing_.front().bytes;
    const ssize_t n = platform::retryOnEintr([&] { return ::write(terminal_.master(), bytes.data(), bytes.size()); });
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        waitingForRoom_ = true;
        return true;
      }
      error = errnoText("write");
      return false;
    }
    if (logWrites_) log_("sim wrote " + hexBytes({bytes.data(), static_cast<std::size_t>(n)}));
    // A partial write keeps its rest at the front, to go out first.
    outgoingBytes_ -= static_cast<std::size_t>(n);
    bytes.erase(bytes.begin(), bytes.begin() + n);
    if (bytes.empty()) outgoing_.pop_front();
  }
  return true;
}

}  // namespace tavlo::sim
