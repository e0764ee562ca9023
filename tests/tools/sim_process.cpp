/*
 * Runs the simulator as a child process and talks to it over its pseudo-terminal, with poll and a
 * deadline behind the waits. start spawns the child with its stdout on a pipe; readMore cuts that
 * pipe into whole lines, which waitReady, waitForLine and waitExit share. PanelPort is the other
 * route, opening the link as a serial port. The link path is known from the start, but waitReady
 * tells when the simulator has announced it.
 */
#include "sim_process.h"

#include "pty_pair.h"
#include "retry_on_eintr.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <filesystem>

extern char** environ;

namespace tavlo::sim::testing_support {

namespace {

using Clock = std::chrono::steady_clock;

// Retries after a signal with the time left, not the full bound, so signals cannot stretch the
// wait. A deadline already past becomes a timeout of 0, which still notices data that is ready; a
// negative timeout would make poll wait forever.
int pollUntil(pollfd& fd, Clock::time_point deadline) {
  while (true) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    const int rc = ::poll(&fd, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (rc < 0 && errno == EINTR) continue;
    return rc;
  }
}

}  // namespace

SimProcess::SimProcess(std::vector<std::string> args) : SimProcess(std::move(args), makeTemporaryDir()) {}

SimProcess::SimProcess(std::vector<std::string> args, std::string dir) : args_(std::move(args)) { start(dir); }

std::string SimProcess::makeTemporaryDir() {
  char pattern[] = "/tmp/tavlo-sim-test.XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void SimProcess::start(const std::string& dir) {
  dir_ = dir;
  link_ = linkIn(dir);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  stdout_ = out[0];

  std::vector<std::string> argvText = {TAVLO_DEVICE_SIM_PATH, "--link", link_};
  argvText.insert(argvText.end(), args_.begin(), args_.end());
  std::vector<char*> argv;
  // The pointers refer into argvText, so they are taken only after its last insertion; growing it
  // would move the strings.
  for (std::string& arg : argvText) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // pipe2 marked both ends close-on-exec, but the duplicate on stdout is not, so the child keeps
  // that one. The parent closes its own write end after the spawn, or the pipe would never report
  // its end.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) throw std::runtime_error("posix_spawn failed");
  // A pidfd turns "wait for the exit, at most so long" into a poll.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

SimProcess::~SimProcess() {
  // Once waitExit has reaped the child, its pid may belong to another process and must not be
  // signalled.
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    int status;
    platform::retryOnEintr([&] { return ::waitpid(pid_, &status, 0); });
  }
  if (pidfd_ >= 0) ::close(pidfd_);
  if (stdout_ >= 0) ::close(stdout_);
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

bool SimProcess::readMore(Clock::time_point deadline) {
  if (stdout_ < 0) return false;
  pollfd fd{stdout_, POLLIN, 0};
  if (pollUntil(fd, deadline) <= 0) return false;
  char buffer[4096];
  const ssize_t n = platform::retryOnEintr([&] { return ::read(stdout_, buffer, sizeof buffer); });
  // At end of file or on an error the pipe is closed for good, so later calls return false at
  // once.
  if (n <= 0) {
    ::close(stdout_);
    stdout_ = -1;
    return false;
  }
  partial_.append(buffer, static_cast<std::size_t>(n));
  // If the buffer holds ab, a newline and cd, the line ab is stored and cd waits for the rest.
  // Text without a final newline never becomes a line.
  for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
    lines_.push_back(partial_.substr(0, end));
    partial_.erase(0, end + 1);
  }
  return true;
}

std::optional<std::string> SimProcess::waitReady(milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  while (lines_.empty())
    if (!readMore(deadline)) return std::nullopt;
  return lines_.front();
}

std::optional<std::string> SimProcess::waitForLine(const std::function<bool(const std::string&)>& match,
                                                   milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  while (true) {
    // Lines passed over are not looked at again, so successive calls must ask for lines in the
    // order they are logged.
    for (; nextLine_ < lines_.size(); ++nextLine_)
      if (match(lines_[nextLine_])) return lines_[nextLine_++];
    if (!readMore(deadline)) return std::nullopt;
  }
}

void SimProcess::sendSignal(int signal) { ::kill(pid_, signal); }

std::optional<int> SimProcess::waitExit(milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  pollfd fd{pidfd_, POLLIN, 0};
  if (pidfd_ < 0 || pollUntil(fd, deadline) <= 0) return std::nullopt;
  int status = 0;
  if (platform::retryOnEintr([&] { return ::waitpid(pid_, &status, 0); }) < 0) return std::nullopt;
  exited_ = true;
  // Output can remain in the pipe after the exit; this reads until the pipe ends or the bound
  // passes.
  while (readMore(deadline)) {
  }
  return status;
}

PanelPort::PanelPort(const std::string& path) {
  // As the panel opens a serial port; the link only ever leads to the
  // simulator's pseudo-terminal.
  fd_ = platform::retryOnEintr([&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
  // Raw, as the panel sets its port.
  if (fd_ >= 0) (void)tavlo::pty::makeRawAndNonBlocking(fd_);
}

PanelPort::~PanelPort() { close(); }

void PanelPort::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool PanelPort::write(const Bytes& bytes) { return tavlo::pty::writeAll(fd_, bytes.data(), bytes.size(), kBound); }

std::vector<TimedChunk> PanelPort::readChunks(std::size_t count, milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  std::vector<TimedChunk> chunks;
  std::size_t total = 0;
  while (total < count) {
    pollfd fd{fd_, POLLIN, 0};
    // A hang-up with bytes still queued sets POLLIN too, so they are read before the loop stops.
    if (pollUntil(fd, deadline) <= 0 || !(fd.revents & POLLIN)) break;
    std::uint8_t buffer[256];
    // Not limited to count: asked for 4 with 10 waiting, one chunk of 10 can come back.
    const ssize_t n = platform::retryOnEintr([&] { return ::read(fd_, buffer, sizeof buffer); });
    if (n < 0 && errno == EAGAIN) continue;
    if (n <= 0) break;
    chunks.push_back({Bytes(buffer, buffer + n), Clock::now()});
    total += static_cast<std::size_t>(n);
  }
  return chunks;
}

Bytes PanelPort::readExactly(std::size_t count, milliseconds bound) {
  Bytes all;
  for (const TimedChunk& chunk : readChunks(count, bound))
    all.insert(all.end(), chunk.bytes.begin(), chunk.bytes.end());
  return all;
}

bool PanelPort::waitHangUp(milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  while (true) {
    pollfd fd{fd_, POLLIN, 0};
    if (pollUntil(fd, deadline) <= 0) return false;
    if (fd.revents & (POLLHUP | POLLERR)) return true;
    std::uint8_t byte;
    // Takes and discards a pending byte, or poll would keep returning at once. Bytes read here are
    // lost to readChunks.
    const ssize_t n = ::read(fd_, &byte, 1);
    if (n == 0 || (n < 0 && errno == EIO)) return true;
  }
}

}  // namespace tavlo::sim::testing_support
