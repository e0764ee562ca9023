#include "paced_stream.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

#include "pty_pair.h"

namespace bench {
namespace {

using tavlo::pty::PtyPair;

// One writer thread serves up to this many ports, so 64 ports take 4 threads.
constexpr int kPortsPerWriter = 16;
constexpr std::int64_t kMinGapNanos = 1'000'000, kMaxGapNanos = 2'000'000;
// A writer with nothing due looks at the stop flag at least this often.
constexpr std::int64_t kLongestSleepNanos = 20'000'000;

struct Record {
  std::uint32_t sequence;
  std::uint16_t port;
  std::uint16_t check;
  std::int64_t writtenNanos;
};
static_assert(sizeof(Record) == kRecordSize);

std::uint16_t checkOf(std::uint32_t sequence, std::uint16_t port) {
  return static_cast<std::uint16_t>(0x5AA5 ^ (sequence & 0xFFFF) ^ (sequence >> 16) ^ port);
}

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

bool writeFully(int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// One byte from fd; 0 at its end.
char readByte(int fd) {
  char c = 0;
  ssize_t n;
  do {
    n = read(fd, &c, 1);
  } while (n < 0 && errno == EINTR);
  return n == 1 ? c : 0;
}

std::string readLine(int fd) {
  std::string line;
  for (char c = readByte(fd); c != 0 && c != '\n'; c = readByte(fd)) line += c;
  return line;
}

// One device: its next record's moment, and what its master did not take yet.
// A device never drops a record: a full line keeps it until there is room,
// and its delay then shows at the receiver.
struct Device {
  int master = -1;
  std::uint16_t port = 0;
  std::uint32_t sequence = 0;
  std::int64_t due = 0;
  std::string unwritten;
  std::uint64_t written = 0;

  void writeDue(std::int64_t now, std::mt19937& random) {
    std::uniform_int_distribution<std::int64_t> gap(kMinGapNanos, kMaxGapNanos);
    for (; due <= now; due += gap(random)) {
      const Record record{sequence, port, checkOf(sequence, port), monotonicNanos()};
      ++sequence;
      unwritten.append(reinterpret_cast<const char*>(&record), sizeof record);
    }
    if (unwritten.empty()) return;
    const ssize_t n = write(master, unwritten.data(), unwritten.size());
    if (n > 0) {
      unwritten.erase(0, static_cast<std::size_t>(n));
      written += static_cast<std::uint64_t>(n);
    }
  }
};

void writeUntilStopped(std::vector<Device*> devices, const std::atomic<bool>& stop, unsigned seed) {
  std::mt19937 random(seed);
  while (!stop.load(std::memory_order_relaxed)) {
    std::int64_t next = monotonicNanos() + kLongestSleepNanos;
    for (Device* d : devices) {
      d->writeDue(monotonicNanos(), random);
      next = std::min(next, d->due);
    }
    const timespec until{static_cast<time_t>(next / 1'000'000'000), static_cast<long>(next % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
  }
}

// The devices' process: makes the pairs, reports their paths, writes from
// start to stop, reports the bytes written and holds the pairs until the
// receiver closes the control pipe.
[[noreturn]] void playDevices(int ports, int control, int report) {
  // The pairs cost this process two descriptors each; the receiver's limit is its own.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  std::vector<std::unique_ptr<PtyPair>> pairs;
  std::vector<Device> devices(static_cast<std::size_t>(ports));
  try {
    for (int i = 0; i < ports; ++i) pairs.push_back(std::make_unique<PtyPair>());
  } catch (const std::exception& e) {
    const std::string line = std::string("! ") + e.what() + "\n";
    writeFully(report, line.data(), line.size());
    _exit(1);
  }
  for (int i = 0; i < ports; ++i) {
    const std::string line = pairs[static_cast<std::size_t>(i)]->slavePath() + "\n";
    if (!writeFully(report, line.data(), line.size())) _exit(1);
  }
  if (readByte(control) != 'g') _exit(0);

  std::random_device seeds;
  std::mt19937 random(seeds());
  const std::int64_t start = monotonicNanos();
  std::uniform_int_distribution<std::int64_t> offset(0, kMaxGapNanos);
  const int writers = (ports + kPortsPerWriter - 1) / kPortsPerWriter;
  std::vector<std::vector<Device*>> shares(static_cast<std::size_t>(writers));
  for (int i = 0; i < ports; ++i) {
    Device& d = devices[static_cast<std::size_t>(i)];
    d.master = pairs[static_cast<std::size_t>(i)]->master();
    d.port = static_cast<std::uint16_t>(i);
    d.due = start + offset(random);  // the ports out of step, as separate devices are
    shares[static_cast<std::size_t>(i % writers)].push_back(&d);
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (auto& share : shares) threads.emplace_back(writeUntilStopped, share, std::ref(stop), seeds());
  readByte(control);  // 's', or the receiver is gone
  stop = true;
  for (auto& t : threads) t.join();
  std::uint64_t written = 0;
  for (const Device& d : devices) written += d.written;
  const std::string line = std::to_string(written) + "\n";
  writeFully(report, line.data(), line.size());
  readByte(control);  // its end: the receiver has drained the lines
  _exit(0);
}

}  // namespace

std::int64_t monotonicNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

PacedDevices::PacedDevices(int ports) {
  int control[2], report[2];
  if (pipe2(control, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) fail("pipe");
  child_ = fork();
  if (child_ < 0) fail("fork");
  if (child_ == 0) {
    close(control[1]);
    close(report[0]);
    playDevices(ports, control[0], report[1]);
  }
  close(control[0]);
  close(report[1]);
  control_ = control[1];
  report_ = report[0];
  for (int i = 0; i < ports; ++i) {
    const std::string path = readLine(report_);
    if (path.empty() || path[0] == '!') throw std::runtime_error("the devices' process: " + path);
    paths_.push_back(path);
  }
}

PacedDevices::~PacedDevices() {
  close(control_);
  close(report_);
  int status = 0;
  while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
}

void PacedDevices::start() {
  if (!writeFully(control_, "g", 1)) fail("start the devices");
}

std::uint64_t PacedDevices::stop() {
  if (!writeFully(control_, "s", 1)) fail("stop the devices");
  return std::stoull(readLine(report_));
}

void RecordReader::take(const char* bytes, std::size_t size, DelayLog* log) {
  bytes_ += size;
  const std::int64_t now = monotonicNanos();
  while (size > 0) {
    const std::size_t n = std::min(size, kRecordSize - filled_);
    std::memcpy(partial_ + filled_, bytes, n);
    filled_ += n;
    bytes += n;
    size -= n;
    if (filled_ < kRecordSize) return;
    filled_ = 0;
    Record record;
    std::memcpy(&record, partial_, sizeof record);
    if (record.port != port_ || record.check != checkOf(record.sequence, record.port) ||
        record.sequence < nextSequence_) {
      ++broken_;
      continue;
    }
    skipped_ += record.sequence - nextSequence_;
    nextSequence_ = record.sequence + 1;
    if (!log) continue;
    const std::int64_t delay = now - record.writtenNanos;
    log->micros.push_back(static_cast<float>(delay) / 1000.0f);
    if (log->lateNanos > 0 && delay > log->lateNanos && log->late.size() < DelayLog::kMostLate) {
      log->late.push_back({port_, record.sequence, record.writtenNanos, now});
    }
  }
}

}  // namespace bench
