#include "device_control.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("device control: " + what + ": " + std::strerror(errno));  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace

DeviceControl::DeviceControl(const std::string& path) {
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) fail("socket");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) throw std::runtime_error("device control: path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int saved = errno;
    ::close(fd_);
    errno = saved;
    fail("connect " + path);
  }
}

DeviceControl::~DeviceControl() { ::close(fd_); }

std::string DeviceControl::ask(const std::string& line, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  const std::string request = line + "\n";
  if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    fail("send \"" + line + "\"");
  }
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string answer = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return answer;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    const int n = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (n == 0) throw std::runtime_error("device control: no answer to \"" + line + "\" within the bound");
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    char buf[4096];
    const ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
    if (got == 0) throw std::runtime_error("device control: the device ended");
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("recv");
    }
    pending_.append(buf, static_cast<std::size_t>(got));
  }
}

std::vector<std::string> okWords(const std::string& answer) {
  std::istringstream in(answer);
  std::string word;
  in >> word;
  if (word != "OK") throw std::runtime_error("the device answered: " + answer);
  std::vector<std::string> words;
  while (in >> word) words.push_back(word);
  return words;
}
