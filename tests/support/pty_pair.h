#pragma once
// A pseudo-terminal pair for tests: the component (or the panel) opens the
// slave by its path, and the test plays the device on the master side. Both
// ends are raw.
// The test keeps its own slave descriptor open, so that the master side stays
// usable while the component closes and reopens the slave.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace test_support {

class PtyPair {
 public:
  PtyPair();  // throws std::system_error when no pty can be had
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& slavePath() const { return slavePath_; }
  int master() const { return master_; }
  int slave() const { return slave_; }

  // Device side. Both give up after bound, so a fault fails a test instead of
  // hanging it; readExactly then returns what had arrived.
  bool writeAll(std::string_view bytes, std::chrono::milliseconds bound = std::chrono::seconds(10));
  std::string readExactly(std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(10));
  // What has been written to the line and not yet read; never blocks.
  std::string readAvailable();

  // The device goes away: closes the master, which hangs up the slave.
  void hangUp();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

}  // namespace test_support
