#include "guest_ser2net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace net_guest {
namespace {

using namespace std::chrono_literals;

constexpr const char* kProgram = "/usr/sbin/ser2net";

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));  // NOLINT(concurrency-mt-unsafe)
}

int freeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
  close(fd);
  if (!ok) fail("no free port on 127.0.0.1");
  return ntohs(address.sin_port);
}

// Whether something listens on 127.0.0.1:port, from the kernel's table: a
// connection to ser2net would open its device.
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

void prepareLoopback() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (ok && (request.ifr_flags & IFF_UP) == 0) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    ok = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  // 127.0.0.2 on an alias of lo; setting it again changes nothing.
  ifreq alias{};
  std::strncpy(alias.ifr_name, "lo:1", IFNAMSIZ - 1);
  auto* address = reinterpret_cast<sockaddr_in*>(&alias.ifr_addr);
  address->sin_family = AF_INET;
  address->sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
  ok = ok && ioctl(fd, SIOCSIFADDR, &alias) == 0;
  const int saved = errno;
  close(fd);
  errno = saved;
  if (!ok) fail("cannot set the loopback up");
}

GuestSer2net::GuestSer2net(const Ser2netSetup& setup) {
  if (access(kProgram, X_OK) != 0) throw std::runtime_error("ser2net is not installed (scripts/setup.sh installs it)");
  prepareLoopback();
  char dir[] = "/tmp/tavlo-ser2net-XXXXXX";
  if (mkdtemp(dir) == nullptr) fail("mkdtemp");
  dir_ = dir;
  const int port = freeLoopbackPort();
  const std::string config = dir_ + "/ser2net.yaml";
  std::ofstream(config) << "%YAML 1.1\n---\n"
                        << "connection: &served\n"
                        << "    accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
                        << "    enable: on\n"
                        << "    connector: serialdev," << setup.device << "," << setup.line
                        << (setup.local ? ",local" : "") << "\n";
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  const std::string logPath = dir_ + "/ser2net.log";
  posix_spawn_file_actions_addopen(&files, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  std::vector<std::string> args = {kProgram, "-n", "-d", "-c", config};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, kProgram, &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) {
    stop();
    throw std::runtime_error("cannot start ser2net");
  }
  pid_ = pid;
  // The guest is slow: its one CPU is emulated.
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!listening(port) && std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  if (pid_ < 0 || !listening(port)) {
    const std::string printed = log();
    stop();
    throw std::runtime_error("ser2net did not listen on 127.0.0.1:" + std::to_string(port) + ": " + printed);
  }
  name_ = "rfc2217://127.0.0.1:" + std::to_string(port);
}

GuestSer2net::~GuestSer2net() { stop(); }

void GuestSer2net::stop() {
  if (pid_ >= 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 300 && !ended; ++i) {
      ended = waitpid(pid_, &status, WNOHANG) == pid_;
      if (!ended) std::this_thread::sleep_for(10ms);
    }
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    dir_.clear();
  }
}

std::string GuestSer2net::log() const {
  std::ifstream in(dir_ + "/ser2net.log");
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace net_guest
