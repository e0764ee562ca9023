#pragma once
// Paced streams on pseudo-terminals, each like a device on a 115200-baud
// line: a 16-byte record every 1 to 2 ms. Each record carries its sequence
// number and the moment it was written, so the receiver can tell loss and
// delay.
//
// The devices play in a child process of their own, which holds the pairs
// and the writer threads: the receiving process's CPU, context switches,
// threads and descriptors are then the receiver's alone. Both processes read
// the same monotonic clock.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

inline constexpr std::size_t kRecordSize = 16;

// CLOCK_MONOTONIC, in nanoseconds: the clock the records carry.
std::int64_t monotonicNanos();

class PacedDevices {
 public:
  // Forks the devices' process and waits until its `ports` pairs exist. Call
  // it before this process starts any thread. Throws std::runtime_error.
  explicit PacedDevices(int ports);
  ~PacedDevices();  // ends the devices' process
  PacedDevices(const PacedDevices&) = delete;
  PacedDevices& operator=(const PacedDevices&) = delete;

  // The slaves' paths, for the receiver to open.
  const std::vector<std::string>& paths() const { return paths_; }
  // The writers begin; call it once every port is open.
  void start();
  // The writers stop; returns the bytes they wrote, over all ports.
  std::uint64_t stop();

 private:
  pid_t child_ = -1;
  int control_ = -1;  // to the child: start, stop; closed: end
  int report_ = -1;   // from the child: the paths, then the bytes written
  std::vector<std::string> paths_;
};

// A record that reached its handler later than asked, with both moments on
// CLOCK_MONOTONIC: a scheduler trace taken on that clock (perf sched record
// -k CLOCK_MONOTONIC) then shows what ran meanwhile.
struct LateRecord {
  int port = 0;
  std::uint32_t sequence = 0;
  std::int64_t writtenNanos = 0, handledNanos = 0;
};

// What a measured window keeps of the records completed in it.
struct DelayLog {
  std::vector<float> micros;     // each record's delay from its writing to its handler
  std::int64_t lateNanos = 0;    // when above 0, records later than this go to `late`
  std::vector<LateRecord> late;  // the first kMostLate of them
  static constexpr std::size_t kMostLate = 50;
};

// One port's records, cut from its chunks as they arrive.
class RecordReader {
 public:
  explicit RecordReader(int port) : port_(port) {}
  // Adds a received chunk; each record it completes goes to log when that is given.
  void take(const char* bytes, std::size_t size, DelayLog* log);

  std::uint64_t bytes() const { return bytes_; }
  // Records skipped in the sequence, and records that did not hold together
  // (a wrong port or check: bytes were lost or mixed inside the stream).
  std::uint64_t skipped() const { return skipped_; }
  std::uint64_t broken() const { return broken_; }

 private:
  int port_;
  unsigned char partial_[kRecordSize] = {};
  std::size_t filled_ = 0;
  std::uint32_t nextSequence_ = 0;
  std::uint64_t bytes_ = 0, skipped_ = 0, broken_ = 0;
};

}  // namespace bench
