#include "pseudo_terminal.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace tavlo::sim {

namespace {

[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

void closeFd(int& fd) {
  // Linux releases the descriptor even when close reports EINTR; retrying
  // could close a descriptor that another open just reused.
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) throwErrno("posix_openpt");
  char name[PATH_MAX];
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0) {
    const int saved = errno;
    closeFd(master_);
    throw std::system_error(saved, std::generic_category(), "preparing the pseudo-terminal");
  }
  slavePath_ = name;

  // Non-blocking, so that one poll loop serves reads, paced writes and
  // signals, and a full slave input queue never stops us.
  const int flags = ::fcntl(master_, F_GETFL);
  if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) < 0) {
    const int saved = errno;
    closeFd(master_);
    throw std::system_error(saved, std::generic_category(), "O_NONBLOCK on the master");
  }

  do slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  while (slave_ < 0 && errno == EINTR);
  if (slave_ < 0) {
    const int saved = errno;
    closeFd(master_);
    throw std::system_error(saved, std::generic_category(), "opening " + slavePath_);
  }

  // Raw until the panel sets its own line: no echo of commands back to the
  // panel, no line editing that would hold bytes back until a newline.
  termios settings{};
  if (::tcgetattr(slave_, &settings) != 0) {
    const int saved = errno;
    hangUp();
    throw std::system_error(saved, std::generic_category(), "tcgetattr");
  }
  ::cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  ::cfsetspeed(&settings, B9600);
  int rc;
  do rc = ::tcsetattr(slave_, TCSANOW, &settings);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int saved = errno;
    hangUp();
    throw std::system_error(saved, std::generic_category(), "tcsetattr");
  }
}

PseudoTerminal::~PseudoTerminal() { hangUp(); }

void PseudoTerminal::hangUp() {
  closeFd(slave_);
  closeFd(master_);
}

DeviceLink::DeviceLink(std::string path, const std::string& target) : path_(std::move(path)), target_(target) {
  struct stat existing {};
  if (::lstat(path_.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode))
    throw std::system_error(EEXIST, std::generic_category(), path_ + " exists and is no symbolic link");

  const std::filesystem::path parent = std::filesystem::path(path_).parent_path();
  std::error_code ec;
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (ec) throw std::system_error(ec, "creating " + parent.string());

  // Link under a temporary name, then rename over the final one: a reader
  // never finds the path missing or half made.
  const std::string temporary = path_ + ".tmp" + std::to_string(::getpid());
  ::unlink(temporary.c_str());
  if (::symlink(target_.c_str(), temporary.c_str()) != 0) throwErrno("symlink " + temporary);
  if (::rename(temporary.c_str(), path_.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temporary.c_str());
    throw std::system_error(saved, std::generic_category(), "rename to " + path_);
  }
}

DeviceLink::~DeviceLink() {
  char target[PATH_MAX];
  const ssize_t size = ::readlink(path_.c_str(), target, sizeof target);
  if (size >= 0 && std::string(target, static_cast<std::size_t>(size)) == target_) ::unlink(path_.c_str());
}

}  // namespace tavlo::sim
