// A pseudo-terminal pair: a port (the panel, the component, a test) opens the
// slave by its path while the simulator, a test or the benchmark plays the
// device on the master. The only way this project makes a line to play on.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace tavlo::pty {

// Long enough for a loaded machine; a fault then fails instead of hanging.
inline constexpr std::chrono::milliseconds kDefaultBound{10'000};

// Owns both ends. Both are raw (no echo, no line editing; VMIN 1, so a read
// of 0 means a hang-up), non-blocking, and closed on exec.
//
// We keep our own slave descriptor open for our whole life. Without it the
// master is hung up (poll: POLLHUP, read: EIO) each time the port closes: a
// device loop polling it would end, or spin. Holding it, the port can close
// and reopen at will, and bytes sent before it opens wait in the slave's
// input queue.
class PtyPair {
 public:
  PtyPair();  // throws std::system_error
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int master() const { return master_; }
  int slave() const { return slave_; }
  const std::string& slavePath() const { return slavePath_; }

  // The device's side, on the master; see the functions below.
  bool writeAll(std::string_view bytes, std::chrono::milliseconds bound = kDefaultBound);
  // The bytes, or fewer if the bound passed or the line went first.
  std::string readExactly(std::size_t count, std::chrono::milliseconds bound = kDefaultBound);
  // What waits to be read; never blocks.
  std::string readAvailable();

  // The device goes away: closes the master, so whoever holds the slave sees
  // a hang-up. Our slave descriptor stays until destruction.
  void hangUp();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

// Makes fd raw (VMIN 1, VTIME 0, local, receiver on) and non-blocking, as both
// ends of a pair are; also for a port that a test opens by the slave's path.
// 0 on success, else the errno of the step that failed.
int makeRawAndNonBlocking(int fd);

// Blocking transfers on a non-blocking descriptor (either end), through poll.
// False once `bound` has passed, or on a hang-up or another error.
bool writeAll(int fd, const void* data, std::size_t size, std::chrono::milliseconds bound = kDefaultBound);
bool readExactly(int fd, void* data, std::size_t size, std::chrono::milliseconds bound = kDefaultBound);

}  // namespace tavlo::pty
