// The Python serial library's client, run as /usr/bin/python3 (where
// Debian's python3-serial lives) on rfc2217_client_timings.py; its figures
// are parsed from what it prints.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "net_clients.h"

extern char** environ;

namespace bench {
namespace {

constexpr const char* kPython = "/usr/bin/python3";
// The script beside this file in the source tree (bench/CMakeLists.txt).
constexpr const char* kScript = TAVLO_NET_BENCH_PYTHON_CLIENT;
// The library's open() then takes no answer to SET-CONTROL: ser2net never
// answers it for a pseudo-terminal, and open() would fail.
constexpr const char* kUrlOptions = "?ign_set_control";
// Only bounds a hang: the script's own reads give up after kStepBound.
constexpr std::chrono::seconds kChildBound{600};

struct Finished {
  std::string printed;
  int status = -1;  // the exit status, or -1 when it did not exit by itself
};

// Runs the program with its standard output read here; standard error
// stays ours, so that the library's complaints show, unless quiet.
Finished run(const std::vector<std::string>& args, bool quiet = false) {
  Finished finished;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return finished;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, out[1], 1);
  if (quiet) posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return finished;
  }
  const auto deadline = std::chrono::steady_clock::now() + kChildBound;
  char buffer[4096];
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) continue;
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n > 0)
      finished.printed.append(buffer, static_cast<std::size_t>(n));
    else
      ended = true;
  }
  close(out[0]);
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (ended && WIFEXITED(status)) finished.status = WEXITSTATUS(status);
  return finished;
}

// The values printed after key, in order; the error line's text, if any.
std::vector<double> valuesOf(const std::string& printed, const std::string& key, std::string& error) {
  std::vector<double> values;
  std::istringstream lines(printed);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("error ", 0) == 0) error = line.substr(6);
    if (line.rfind(key + " ", 0) == 0) values.push_back(std::strtod(line.c_str() + key.size() + 1, nullptr));
  }
  return values;
}

std::string failureOf(const Finished& finished, const std::string& error) {
  if (!error.empty()) return "Python client: " + error;
  if (finished.status < 0) return "Python client: did not finish";
  return "Python client: exit status " + std::to_string(finished.status);
}

}  // namespace

bool pythonClientAvailable(std::string& why) {
  if (access(kPython, X_OK) != 0) {
    why = std::string(kPython) + " is not installed";
    return false;
  }
  if (access(kScript, R_OK) != 0) {
    why = std::string(kScript) + " is missing";
    return false;
  }
  if (run({kPython, "-c", "import serial.rfc2217"}, true).status != 0) {
    why = "python3-serial is not installed for " + std::string(kPython) + " (scripts/setup.sh installs it)";
    return false;
  }
  return true;
}

SessionFigures pythonSession(const std::string& url, const SessionPlan& plan) {
  const Finished finished = run({kPython, kScript, url + kUrlOptions, "session", std::to_string(plan.warmUp),
                                 std::to_string(plan.trips), std::to_string(plan.streamBytes)});
  SessionFigures figures;
  std::string error;
  figures.tripMicros = valuesOf(finished.printed, "trip_us", error);
  const auto down = valuesOf(finished.printed, "down_kibps", error);
  const auto up = valuesOf(finished.printed, "up_kibps", error);
  const bool said = finished.printed.find("\nintact yes\n") != std::string::npos;
  if (!down.empty()) figures.downKiBPerSecond = down.front();
  if (!up.empty()) figures.upKiBPerSecond = up.front();
  figures.intact = finished.status == 0 && said && static_cast<int>(figures.tripMicros.size()) == plan.trips;
  if (!figures.intact) figures.failure = failureOf(finished, error);
  return figures;
}

std::vector<double> pythonOpenMillis(const std::string& url, int count) {
  const Finished finished = run({kPython, kScript, url + kUrlOptions, "opens", std::to_string(count)});
  std::string error;
  std::vector<double> millis = valuesOf(finished.printed, "open_ms", error);
  if (finished.status != 0) std::fprintf(stderr, "%s\n", failureOf(finished, error).c_str());
  return millis;
}

}  // namespace bench
