#include "posix/port_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <charconv>

#include "retry_on_eintr.h"

namespace platform {
namespace {

// The number in text, all of it, or nothing.
std::optional<unsigned> wholeNumber(std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Closes the descriptor whichever way the reading ends, a failed allocation included.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path)
      : fd_(retryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); })) {}
  ~ReadOnlyFile() {
    if (fd_ >= 0) close(fd_);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<std::string> devicePathForPort(const std::string& name) {
  if (!name.empty() && name.front() == '/') return name;
  std::string_view rest = name;
  if (rest.starts_with("\\\\.\\")) rest.remove_prefix(4);
  if (!rest.starts_with("COM")) return std::nullopt;
  rest.remove_prefix(3);
  unsigned n = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  if (ec != std::errc{} || end != rest.data() + rest.size() || n == 0 || rest.front() == '+') return std::nullopt;
  return "/dev/ttyS" + std::to_string(n - 1);
}

bool consolesListDevice(std::string_view consoles, dev_t device) {
  // Lines look like "ttyS0                -W- (EC p a)    4:64"; the last field
  // is the device number, missing for a console without a tty.
  while (!consoles.empty()) {
    const auto newline = consoles.find('\n');
    const std::string_view line = consoles.substr(0, newline);
    consoles.remove_prefix(newline == std::string_view::npos ? consoles.size() : newline + 1);
    const auto colon = line.rfind(':');
    const auto space = line.rfind(' ', colon);
    if (colon == std::string_view::npos || space == std::string_view::npos) continue;
    const auto maj = wholeNumber(line.substr(space + 1, colon - space - 1));
    const auto min = wholeNumber(line.substr(colon + 1));
    if (maj && min && major(device) == *maj && minor(device) == *min) return true;
  }
  return false;
}

bool listedAsConsole(dev_t device, const std::string& consolesFile) {
  const ReadOnlyFile file(consolesFile);
  if (file.fd() < 0) return false;
  std::string consoles;
  std::array<char, 1024> chunk{};
  for (;;) {
    const ssize_t n = retryOnEintr([&] { return ::read(file.fd(), chunk.data(), chunk.size()); });
    if (n <= 0) break;  // the end, or a failed read: the list ends there
    // A failed allocation throws from here: the console must not pass for an
    // ordinary port on a list read only in part, so the open fails instead.
    consoles.append(chunk.data(), static_cast<std::size_t>(n));
  }
  return consolesListDevice(consoles, device);
}

bool isSystemConsole(const std::string& path) {
  struct stat st = {};
  if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  if (major(st.st_rdev) == 5 && minor(st.st_rdev) == 1) return true;  // /dev/console
  return listedAsConsole(st.st_rdev, "/proc/consoles");
}

}  // namespace platform
