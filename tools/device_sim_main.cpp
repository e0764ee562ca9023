// tavlo-device-sim: plays a Tavlo track player on a pseudo-terminal so that
// the panel can be run and tested without the device. See --help.
//
// stdout is the simulator's contract with scripts: its first line is the path
// to open, written once the line is ready; then one line per command (format
// in sim_session.h). Every line is flushed at once.

#include "device_link.h"
#include "device_loop.h"
#include "device_model.h"
#include "line_pacer.h"
#include "pty_pair.h"
#include "sim_options.h"
#include "sim_session.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

using namespace tavlo::sim;

void logLine(const std::string& line) {
  // SIGPIPE is ignored: when no one reads the log any more, these fail and the
  // simulator goes on.
  (void)std::fprintf(stdout, "%s\n", line.c_str());
  (void)std::fflush(stdout);
}

// SIGINT, SIGTERM and SIGHUP (stop) and SIGUSR1 (hang up) arrive through a
// descriptor in the poll set, so they are handled between two steps of the
// loop, never inside one.
int openStopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&stop, signal);
  // pthread_sigmask, unlike sigprocmask, is defined in a process with threads;
  // it returns its error instead of setting errno.
  if (const int error = ::pthread_sigmask(SIG_BLOCK, &stop, nullptr); error != 0) {
    errno = error;
    return -1;
  }
  return ::signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);
}

std::string describeLine(const SimOptions& options) {
  std::string text = std::to_string(options.tracks.size()) + " tracks, ";
  if (!options.line.pacing)
    text += "no pacing";
  else
    text += std::to_string(options.line.baud) + " baud";
  if (options.line.pieces == 0)
    text += ", byte by byte";
  else if (options.line.pieces > 1)
    text += ", replies in " + std::to_string(options.line.pieces) + " writes";
  if (options.session.silent) text += ", silent";
  if (options.session.garbage) text += ", garbage";
  return text;
}

// The link goes first, so that no one opens a path that is about to die; then
// closing the master hangs up whoever holds the slave.
int endWithHangUp(tavlo::pty::PtyPair& terminal, std::optional<DeviceLink>& link) {
  logLine("sim hang up");
  link.reset();
  terminal.hangUp();
  return 0;
}

int run(const SimOptions& options) {
  const int stopFd = openStopSignals();
  if (stopFd < 0) {
    std::perror("tavlo-device-sim: signalfd");
    return 1;
  }
  // A script that stops reading our log must not kill us mid-way.
  (void)std::signal(SIGPIPE, SIG_IGN);  // cannot fail for SIGPIPE

  tavlo::pty::PtyPair terminal;
  std::optional<DeviceLink> link;
  if (!options.link.empty()) link.emplace(options.link, terminal.slavePath());

  DeviceModel model(options.tracks, [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  });
  SimSession session(model, options.session);
  LinePacer pacer(options.line);
  std::optional<std::chrono::steady_clock::time_point> hangUpAt;
  if (options.hangupAfter) hangUpAt = std::chrono::steady_clock::now() + *options.hangupAfter;

  logLine(options.link.empty() ? terminal.slavePath() : options.link);
  logLine("sim ready on " + terminal.slavePath() + ": " + describeLine(options));

  DeviceLoop loop(terminal, session, pacer, stopFd, hangUpAt, logLine, options.logWrites);
  const LoopEnd end = loop.run();
  ::close(stopFd);
  switch (end.reason) {
    case LoopEnd::Reason::Signal:
      if (end.signal == SIGUSR1) return endWithHangUp(terminal, link);
      logLine(std::string("sim stop on ") + (sigabbrev_np(end.signal) ? sigabbrev_np(end.signal) : "signal"));
      return 0;
    case LoopEnd::Reason::HangUpTime:
      return endWithHangUp(terminal, link);
    case LoopEnd::Reason::LineGone:
      logLine("sim line lost: " + end.detail);
      (void)std::fprintf(stderr, "tavlo-device-sim: line lost: %s\n", end.detail.c_str());
      return 1;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = parseSimOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (std::holds_alternative<HelpRequested>(parsed)) {
    (void)std::fputs(simUsage().c_str(), stdout);
    return 0;
  }
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    (void)std::fprintf(stderr, "tavlo-device-sim: %s\n", error->c_str());
    return 2;
  }
  try {
    return run(std::get<SimOptions>(parsed));
  } catch (const std::exception& e) {
    (void)std::fprintf(stderr, "tavlo-device-sim: %s\n", e.what());
    return 1;
  }
}
