#include "device_control.h"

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
  return exchange_.ask(fd_, line, bound);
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
