/*
 * Turns a port name into a device path and compares the device number behind it with those of the
 * kernel's consoles. Since stat follows symbolic links, a link to a console is recognised as well.
 */
#include "system_console.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <string_view>

std::string portDevicePath(const std::string& port) {
  if (!port.empty() && port.front() == '/') return port;
  std::string_view rest = port;
  if (rest.substr(0, 4) == "\\\\.\\") rest.remove_prefix(4);
  if (rest.substr(0, 3) != "COM" || rest.size() == 3) return {};
  rest.remove_prefix(3);
  unsigned n = 0;
  for (const char c : rest) {
    // Checking n before the multiplication keeps it at 1000009 or less, so a long row of digits
    // cannot overflow.
    if (c < '0' || c > '9' || n > 100000) return {};
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  // COM1 gives /dev/ttyS0; COM0 has no device and gives the empty path.
  return n ? "/dev/ttyS" + std::to_string(n - 1) : std::string();
}

bool isSystemConsole(const std::string& port) {
  const std::string path = portDevicePath(port);
  struct stat st = {};
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  if (major(st.st_rdev) == 5 && minor(st.st_rdev) == 1) return true;  // /dev/console
  // Lines such as "ttyS0  -W- (EC p a)    4:64": the last field is the device.
  std::ifstream consoles("/proc/consoles");
  std::string line;
  while (std::getline(consoles, line)) {
    unsigned maj = 0, min = 0;
    const auto space = line.find_last_of(' ');
    if (space == std::string::npos || std::sscanf(line.c_str() + space + 1, "%u:%u", &maj, &min) != 2) continue;
    if (major(st.st_rdev) == maj && minor(st.st_rdev) == min) return true;
  }
  return false;
}
