#include "process_threads.h"

#include <sys/syscall.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace uart_test {
namespace fs = std::filesystem;

int threadCount() {
  int n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/self/task", ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

bool threadWaitsInIoctl(int fd, unsigned long request) {
  // /proc/<tid>/syscall: "<nr> <arg1> <arg2> ..." in hexadecimal for the
  // system call a blocked thread is in.
  char expected[64];
  std::snprintf(expected, sizeof expected, "%d 0x%x 0x%lx ", SYS_ioctl, fd, request);
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(task.path() / "syscall");
    std::string line;
    if (std::getline(in, line) && line.starts_with(expected)) return true;
  }
  return false;
}

}  // namespace uart_test
