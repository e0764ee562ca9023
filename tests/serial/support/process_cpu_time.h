#pragma once
// CPU time used by the whole process, all threads together.
#include <chrono>
#include <ctime>

namespace serial_test {

inline std::chrono::nanoseconds processCpuTime() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace serial_test
