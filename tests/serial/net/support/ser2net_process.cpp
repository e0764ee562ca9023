/*
 * Runs a real ser2net as a child process for one test, with its configuration and log in a
 * temporary directory of its own. The constructor picks a port, writes the configuration, spawns
 * the program and watches the kernel's socket table until the port is listened on, trying again
 * with another port if that fails. A pid_ below zero means there is no child to signal or reap;
 * stop() keeps to this, so kill() followed by the destructor is fine. The directory stays until
 * the destructor, so log() still works after kill().
 */
#include "support/ser2net_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace net_test {
namespace {

using namespace std::chrono_literals;

// Searches fixed directories instead of PATH, which often lacks the sbin ones for ordinary users.
// An empty result means not found.
std::string findProgram() {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    const std::string path = std::string(dir) + "/ser2net";
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// Whether something listens on 127.0.0.1:port, from the kernel's table
// (a connection to ser2net would open its device).
bool listening(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local == wanted && state == "0A") return true;
  }
  return false;
}

}  // namespace

// Binds to port 0 so the kernel chooses, then closes the socket to let another program bind there.
// The port is not reserved after that, so callers must cope with losing it.
int freeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  close(fd);
  if (!ok) throw std::runtime_error("no free port on 127.0.0.1");
  return ntohs(address.sin_port);
}

bool Ser2netProcess::installed() { return !findProgram().empty(); }

Ser2netProcess::Ser2netProcess(const std::string& device, Ser2netOptions options) {
  const std::string program = findProgram();
  if (program.empty()) throw std::runtime_error("ser2net is not installed (scripts/setup.sh installs it)");
  char dir[] = "/tmp/tavlo-ser2net-XXXXXX";
  if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp");
  dir_ = dir;
  // Another program may take the port between the probe and ser2net's bind:
  // then ser2net never listens, and another port is tried.
  for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) {
    port_ = freeLoopbackPort();
    const std::string config = dir_ + "/ser2net.yaml";
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before ser2net starts. A retry overwrites it with the new port.
    std::ofstream(config) << "%YAML 1.1\n---\n"
                          << "connection: &served\n"
                          << "    accepter: telnet(rfc2217),tcp,127.0.0.1," << port_ << "\n"
                          << "    enable: on\n"
                          << "    options:\n"
                          << "      kickolduser: " << (options.kickOldUser ? "true" : "false") << "\n"
                          << "      chardelay: " << (options.charDelay ? "true" : "false") << "\n"
                          << "    connector: serialdev," << device << "," << options.line
                          << (options.local ? ",local" : "") << "\n";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    const std::string logPath = dir_ + "/ser2net.log";
    // Order matters: descriptor 1 is opened on the log first, then copied to 2. O_APPEND keeps the
    // output of earlier attempts, which the final error message includes.
    posix_spawn_file_actions_addopen(&files, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    // With -n ser2net stays in the foreground, so the spawned pid is the server itself and waitpid
    // and signals reach it.
    std::vector<std::string> args = {program, "-n", "-d", "-c", config};
    // These pointers refer into args, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) throw std::runtime_error("cannot start ser2net");
    pid_ = pid;
    const auto until = std::chrono::steady_clock::now() + options.listenWithin;
    while (!listening(port_) && std::chrono::steady_clock::now() < until) {
      int status = 0;
      // An early exit, as when the port was taken, is reaped here and leads to the next attempt
      // without waiting out listenWithin.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    if (pid_ >= 0 && !listening(port_)) stop(SIGKILL);
  }
  if (pid_ < 0) {
    // The log is read before its directory goes. The cleanup is done here because a throwing
    // constructor never runs the destructor.
    const std::string printed = log();
    std::filesystem::remove_all(dir_);
    throw std::runtime_error("ser2net did not listen: " + printed);
  }
}

Ser2netProcess::~Ser2netProcess() {
  stop(SIGTERM);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string Ser2netProcess::portName() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

void Ser2netProcess::kill() { stop(SIGKILL); }

void Ser2netProcess::stop(int signal) {
  if (pid_ < 0) return;
  ::kill(pid_, signal);
  // A SIGTERM gets a moment; then it is ended.
  for (int i = 0; i < 300; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string Ser2netProcess::log() const {
  std::ifstream in(dir_ + "/ser2net.log");
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace net_test
