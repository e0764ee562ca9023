// Test support: the simulator program run as a child process, and the panel's
// end of its pseudo-terminal. Every wait takes a bound, so a broken simulator
// fails a test instead of hanging it.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavlo::sim::testing_support {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

inline constexpr milliseconds kBound{5'000};

// Starts tavlo-device-sim with `--link <fresh temporary dir>/port` and the
// given arguments. The destructor kills a simulator that is still running.
class SimProcess {
 public:
  explicit SimProcess(std::vector<std::string> args);
  // Links into `dir`, which the test prepared (see makeTemporaryDir); the
  // directory is removed with the process all the same.
  SimProcess(std::vector<std::string> args, std::string dir);
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  static std::string makeTemporaryDir();
  static std::string linkIn(const std::string& dir) { return dir + "/port"; }

  const std::string& link() const { return link_; }
  pid_t pid() const { return pid_; }

  // The first stdout line: the path the simulator announces once ready.
  std::optional<std::string> waitReady(milliseconds bound = kBound);
  // Reads the log until a line satisfies `match`; returns it.
  std::optional<std::string> waitForLine(const std::function<bool(const std::string&)>& match,
                                         milliseconds bound = kBound);
  // Every log line read so far.
  const std::vector<std::string>& lines() const { return lines_; }

  void sendSignal(int signal);
  // The exit status (as from waitpid) once the program has ended; reads the
  // rest of its log first.
  std::optional<int> waitExit(milliseconds bound = kBound);

 private:
  void start(const std::string& dir);
  bool readMore(std::chrono::steady_clock::time_point deadline);

  std::vector<std::string> args_;
  std::string dir_;
  std::string link_;
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int stdout_ = -1;
  std::string partial_;
  std::vector<std::string> lines_;
  std::size_t nextLine_ = 0;  // first line waitForLine has not looked at
  bool exited_ = false;
};

// Bytes as one read returned them, and when that read returned.
struct TimedChunk {
  Bytes bytes;
  std::chrono::steady_clock::time_point arrived;
};

// The panel's end: the link opened like a serial port, in raw mode.
class PanelPort {
 public:
  explicit PanelPort(const std::string& path);
  ~PanelPort();
  PanelPort(const PanelPort&) = delete;
  PanelPort& operator=(const PanelPort&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  void close();

  bool write(const Bytes& bytes);
  // Reads chunks until `count` bytes have come; returns them chunk by chunk
  // (shorter than `count` in all if the bound passed). How the bytes fall
  // into chunks depends on when this process got to read them.
  std::vector<TimedChunk> readChunks(std::size_t count, milliseconds bound = kBound);
  Bytes readExactly(std::size_t count, milliseconds bound = kBound);
  // True once the other side has hung up.
  bool waitHangUp(milliseconds bound = kBound);

 private:
  int fd_ = -1;
};

}  // namespace tavlo::sim::testing_support
