/*
 * Sums a getrusage record into CPU seconds and context switches, and counts threads and open
 * descriptors by listing their directories under /proc/self.
 */
#include "process_usage.h"

#include <dirent.h>
#include <sys/resource.h>

namespace bench {
namespace {

Usage usageOf(int who) {
  rusage u{};
  getrusage(who, &u);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  // tv_usec counts microseconds: 1 s and 250000 us give 1.25.
  return {seconds(u.ru_utime) + seconds(u.ru_stime), u.ru_nvcsw + u.ru_nivcsw};
}

int entriesIn(const char* path) {
  DIR* dir = opendir(path);
  if (!dir) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    // Skips "." and "..", which readdir returns along with the numbered entries.
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

}  // namespace

Usage Usage::process() { return usageOf(RUSAGE_SELF); }
Usage Usage::thread() { return usageOf(RUSAGE_THREAD); }

int threadCount() { return entriesIn("/proc/self/task"); }

int descriptorCount() {
  const int count = entriesIn("/proc/self/fd");
  // A failed listing stays -1 instead of becoming -2.
  return count < 0 ? count : count - 1;  // the listing's own
}

}  // namespace bench
