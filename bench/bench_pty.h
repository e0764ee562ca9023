#pragma once
// A raw pseudo-terminal pair for the benchmark, and blocking helpers on a
// descriptor. The benchmark's device plays on the master side.
#include <cstddef>
#include <string>

namespace bench {

struct PtyPair {
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
  void closeSlave();

  int master = -1;
  int slave = -1;
  std::string slavePath;
};

// Blocking on a non-blocking descriptor, through poll. False on hang-up or error.
bool writeAll(int fd, const void* data, std::size_t size);
bool readExactly(int fd, void* data, std::size_t size);

}  // namespace bench
