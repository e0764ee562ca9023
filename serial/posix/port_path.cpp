#include "posix/port_path.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace platform {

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

bool isSystemConsole(const std::string& path) {
  struct stat st = {};
  if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  if (major(st.st_rdev) == 5 && minor(st.st_rdev) == 1) return true;  // /dev/console

  // Lines look like "ttyS0                -W- (EC p a)    4:64"; the last field
  // is the device number.
  // A stream swallows a failed allocation and looks ended: the console would
  // then pass for any other port. Let it through instead (the open fails).
  std::ifstream consoles("/proc/consoles");
  consoles.exceptions(std::ios::badbit);
  std::string line;
  while (std::getline(consoles, line)) {
    const auto colon = line.rfind(':');
    const auto space = line.rfind(' ', colon);
    if (colon == std::string::npos || space == std::string::npos) continue;
    unsigned maj = 0, min = 0;
    std::istringstream majorText(line.substr(space + 1, colon - space - 1));
    std::istringstream minorText(line.substr(colon + 1));
    majorText.exceptions(std::ios::badbit);
    minorText.exceptions(std::ios::badbit);
    majorText >> maj;
    minorText >> min;
    if (major(st.st_rdev) == maj && minor(st.st_rdev) == min) return true;
  }
  return false;
}

}  // namespace platform
