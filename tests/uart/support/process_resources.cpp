#include "process_resources.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace uart_test {
namespace fs = std::filesystem;

namespace {

int entriesIn(const char* dir) {
  int n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
  return n;
}

}  // namespace

int threadCount() { return entriesIn("/proc/self/task"); }

std::optional<int> settledThreadCount(std::chrono::milliseconds bound) {
  if (!waitUntil([] { return threadCount() == 1; }, bound)) return std::nullopt;
  return 1;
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

int openDescriptorCount() { return entriesIn("/proc/self/fd"); }

bool lockIsFree(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace uart_test
