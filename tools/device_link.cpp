#include "device_link.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace tavlo::sim {

namespace {

[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

DeviceLink::DeviceLink(std::string path, const std::string& target) : path_(std::move(path)), target_(target) {
  struct stat existing = {};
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
