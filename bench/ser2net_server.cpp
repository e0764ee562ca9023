/*
 * Runs ser2net as a child process on a loopback port, with its configuration and log in a fresh
 * temporary directory. The constructor returns once the kernel lists the port as listening;
 * failing that, it stops the child, removes the directory and throws with the log's text. The
 * destructor can therefore count on a running child's id and a directory to remove.
 */
#include "ser2net_server.h"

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
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace bench {
namespace {

using namespace std::chrono_literals;

constexpr const char* kProgram = "/usr/sbin/ser2net";

// The port in the address is left 0, so bind lets the kernel choose one and getsockname reads it
// back. The socket is closed before returning, which leaves the port for ser2net to bind.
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

// From the kernel's table: a connection to ser2net would open the device.
bool listening(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  char wanted[32];
  // The table prints address and port in hex, the address as a little-endian word: port 3000 is
  // looked up as 0100007F:0BB8. State 0A is a listening socket.
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local == wanted && state == "0A") return true;
  }
  return false;
}

// Gives the child about 3 s (300 looks, 10 ms apart) to end after SIGTERM, then kills it. Either
// way waitpid collects it, so no zombie stays behind and the id must not be used again.
void stop(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 300; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

bool Ser2netServer::installed() { return access(kProgram, X_OK) == 0; }

Ser2netServer::Ser2netServer(const std::string& device, bool charDelay) {
  // An array, not a pointer to a literal, because mkdtemp writes the chosen name over the X's.
  char dir[] = "/tmp/tavlo-bench-ser2net-XXXXXX";
  if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp");
  dir_ = dir;
  const std::string config = dir_ + "/ser2net.yaml";
  const std::string logPath = dir_ + "/ser2net.log";
  port_ = freeLoopbackPort();
  // kickolduser: a client's opening is not refused while ser2net still
  // closes the previous client's connection.
  std::ofstream(config) << "%YAML 1.1\n---\n"
                        << "connection: &served\n"
                        << "    accepter: telnet(rfc2217),tcp,127.0.0.1," << port_ << "\n"
                        << "    enable: on\n"
                        << "    options:\n"
                        << "      kickolduser: true\n"
                        << "      chardelay: " << (charDelay ? "true" : "false") << "\n"
                        << "    connector: serialdev," << device << ",9600n81,local\n";
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Comes after the open of 1, since the actions run in order: standard error then shares the log.
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  std::vector<std::string> args = {kProgram, "-n", "-d", "-c", config};
  std::vector<char*> argv;
  // These pointers reach into the strings of args, which must stay unchanged until posix_spawn
  // returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, kProgram, &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) pid_ = -1;
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (pid_ >= 0 && !listening(port_) && std::chrono::steady_clock::now() < until) {
    int status = 0;
    // A child that ended early is collected here; -1 ends the wait and keeps stop() from
    // signalling an id that is no longer ours.
    if (waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
    std::this_thread::sleep_for(10ms);
  }
  if (pid_ < 0 || !listening(port_)) {
    if (pid_ >= 0) stop(pid_);
    // Read before the directory, and the log in it, is removed.
    const std::string printed = log();
    std::filesystem::remove_all(dir_);
    throw std::runtime_error("ser2net did not listen on 127.0.0.1:" + std::to_string(port_) + ": " + printed);
  }
}

Ser2netServer::~Ser2netServer() {
  stop(pid_);
  // With an error code remove_all reports a failure there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string Ser2netServer::log() const {
  std::ifstream in(dir_ + "/ser2net.log");
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace bench
