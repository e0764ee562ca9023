// serial-bench-many: many ports received on one main thread. N pseudo-terminal
// pairs each carry a paced stream (paced_stream.h); the N ports are received
// by QSerialPort in Qt's event loop under exec() (the reference), by
// QSerialPort in a loop of processEvents() calls, by the floor of a
// thread-per-port design, by TComPort with a Qt pump and by TComPort with an
// fd pump (many_receivers.h). Each row prints the receiving process's CPU,
// context switches, threads and descriptors, the bytes lost and the delay
// from a record's writing to the handler that got it, with each figure's
// ratio to the reference's at the same N, and for TComPort's rows to the
// floor's too. A figure, not a test: it fails only when a row could not run
// or bytes were lost.
//
// Usage: serial-bench-many [--seconds S] [--ports 1,4,16,64] [--late MS]   (default 4 s)
//          --late lists on stderr the records handled more than MS after
//          their writing, with both moments, for a scheduler trace
//          (perf sched record -k CLOCK_MONOTONIC) of the same run
//        serial-bench-many --quick          1 and 4 ports, 1 s each: a smoke run
//        serial-bench-many --most-ports qt|qt-stepped|floor|com-qt|com-fd COUNT
//          opens up to COUNT ports under a limit of 1024 descriptors and
//          prints how many opened.
//
// Each row runs in a process of its own (this program, started with --row),
// so that threads, descriptors and the component's wake hook start afresh.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "many_receivers.h"
#include "paced_stream.h"
#include "process_usage.h"

namespace {

using namespace bench;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kWarmUp = 500ms;
constexpr auto kDrainBound = 5s;
constexpr int kCommonDescriptorLimit = 1024;

// One row's figures, as the row's process prints them for the table.
struct Row {
  double cpuPercent = 0;  // of one core, over the window
  double cpuMicrosPerKiB = 0;
  double switchesPerSecond = 0;
  double threads = 0, descriptors = 0, descriptorsPerPort = 0;
  double lostBytes = 0, brokenRecords = 0;
  double p50Millis = 0, p99Millis = 0, maxMillis = 0;
  double kibPerSecond = 0;
};

constexpr const char* kRowFormat = "ROW %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf\n";

void printRow(const Row& r) {
  std::printf(kRowFormat, r.cpuPercent, r.cpuMicrosPerKiB, r.switchesPerSecond, r.threads, r.descriptors,
              r.descriptorsPerPort, r.lostBytes, r.brokenRecords, r.p50Millis, r.p99Millis, r.maxMillis,
              r.kibPerSecond);
}

bool parseRow(const char* line, Row& r) {
  return std::sscanf(line, kRowFormat, &r.cpuPercent, &r.cpuMicrosPerKiB, &r.switchesPerSecond, &r.threads,
                     &r.descriptors, &r.descriptorsPerPort, &r.lostBytes, &r.brokenRecords, &r.p50Millis, &r.p99Millis,
                     &r.maxMillis, &r.kibPerSecond) == 12;
}

double percentile(std::vector<float>& values, double fraction) {
  if (values.empty()) return 0;
  const auto at = static_cast<std::ptrdiff_t>(fraction * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + at, values.end());
  return values[static_cast<std::size_t>(at)];
}

// The devices' process first, while this one has no thread; then the
// application object the Qt kinds need.
struct RowSetUp {
  PacedDevices devices;
  std::optional<QCoreApplication> app;
  RowSetUp(int ports, ReceiverKind kind, int& argc, char** argv) : devices(ports) {
    if (usesQt(kind)) app.emplace(argc, argv);
  }
};

// The records of the window later than lateMillis, on stderr, for matching
// with a scheduler trace of the same run.
void printLate(const DelayLog& log, double lateMillis) {
  for (const LateRecord& r : log.late) {
    std::fprintf(stderr, "late: port %d record %u written %.6f s, handled %.6f s (CLOCK_MONOTONIC), %.1f ms\n", r.port,
                 r.sequence, static_cast<double>(r.writtenNanos) / 1e9, static_cast<double>(r.handledNanos) / 1e9,
                 static_cast<double>(r.handledNanos - r.writtenNanos) / 1e6);
  }
  if (log.late.size() == DelayLog::kMostLate) {
    std::fprintf(stderr, "late: only the first %zu records over %.1f ms are listed\n", DelayLog::kMostLate, lateMillis);
  }
}

int runRow(ReceiverKind kind, int ports, double seconds, double lateMillis, int& argc, char** argv) {
  RowSetUp setUp(ports, kind, argc, argv);
  std::vector<RecordReader> readers;
  for (int i = 0; i < ports; ++i) readers.emplace_back(i);
  DelayLog log;
  log.lateNanos = static_cast<std::int64_t>(lateMillis * 1e6);
  log.late.reserve(DelayLog::kMostLate);
  std::vector<float>& delays = log.micros;
  bool measuring = false;
  std::uint64_t received = 0;
  const int descriptorsBefore = descriptorCount();
  auto receivers = openReceivers(kind, setUp.devices.paths(), [&](int port, const char* bytes, std::size_t size) {
    readers[static_cast<std::size_t>(port)].take(bytes, size, measuring ? &log : nullptr);
    received += size;
  });
  if (receivers->opened() != ports) return 1;

  setUp.devices.start();
  receivers->runFor(Clock::now() + kWarmUp);
  measuring = true;
  const std::uint64_t receivedBefore = received;
  const Usage before = Usage::process();
  const auto start = Clock::now();
  receivers->runFor(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
  const Usage used = Usage::process() - before;
  const double window = std::chrono::duration<double>(Clock::now() - start).count();
  const double kib = static_cast<double>(received - receivedBefore) / 1024;
  Row row;
  row.threads = threadCount();
  row.descriptors = descriptorCount();
  measuring = false;

  const std::uint64_t written = setUp.devices.stop();
  receivers->runUntil([&] { return received >= written; }, Clock::now() + kDrainBound);
  receivers.reset();

  row.cpuPercent = used.cpu / window * 100;
  row.cpuMicrosPerKiB = kib > 0 ? used.cpu * 1e6 / kib : 0;
  row.switchesPerSecond = static_cast<double>(used.switches) / window;
  row.descriptorsPerPort = (row.descriptors - descriptorsBefore) / ports;
  row.lostBytes = static_cast<double>(written - std::min(written, received));
  for (const RecordReader& r : readers) row.brokenRecords += static_cast<double>(r.broken());
  row.p50Millis = percentile(delays, 0.50) / 1000;
  row.p99Millis = percentile(delays, 0.99) / 1000;
  row.maxMillis = delays.empty() ? 0 : *std::max_element(delays.begin(), delays.end()) / 1000;
  row.kibPerSecond = kib / window;
  printRow(row);
  printLate(log, lateMillis);
  return 0;
}

int mostPorts(ReceiverKind kind, int asked, int& argc, char** argv) {
  RowSetUp setUp(asked, kind, argc, argv);
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  const rlim_t ownLimit = limit.rlim_cur;
  limit.rlim_cur = kCommonDescriptorLimit;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    std::perror("setrlimit");
    return 1;
  }
  const int before = descriptorCount();
  auto receivers = openReceivers(kind, setUp.devices.paths(), [](int, const char*, std::size_t) {});
  const int opened = receivers->opened();
  // Back to the own limit, so that the listings below get a descriptor.
  limit.rlim_cur = ownLimit;
  setrlimit(RLIMIT_NOFILE, &limit);
  std::printf("%s: %d of %d ports open under a limit of %d descriptors (%d held before, %.2f per port, %d threads)\n",
              kindName(kind), opened, asked, kCommonDescriptorLimit, before,
              opened > 0 ? static_cast<double>(descriptorCount() - before) / opened : 0.0, threadCount());
  return 0;
}

std::string selfPath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "serial-bench-many";
  return std::string(path, static_cast<std::size_t>(n));
}

std::optional<Row> rowInItsOwnProcess(ReceiverKind kind, int ports, double seconds, double lateMillis) {
  std::string command =
      selfPath() + " --row " + kindArgument(kind) + " " + std::to_string(ports) + " " + std::to_string(seconds);
  if (lateMillis > 0) command += " --late " + std::to_string(lateMillis);
  FILE* out = popen(command.c_str(), "r");
  if (!out) return std::nullopt;
  std::optional<Row> row;
  char line[512];
  while (std::fgets(line, sizeof line, out)) {
    Row r;
    if (parseRow(line, r)) row = r;
  }
  if (pclose(out) != 0) return std::nullopt;
  return row;
}

// CPU per context switch: for a row of one thread, per wake-up of its loop.
// Each wake-up polls every port, however few have bytes, so us/KiB moves with
// how many records a wake-up gathers, which follows how soon the loop gets the
// CPU: the machine's load.
double microsPerSwitch(const Row& r) { return r.switchesPerSecond > 0 ? r.cpuPercent * 1e4 / r.switchesPerSecond : 0; }

const Row* rowOf(ReceiverKind kind, const std::vector<std::pair<ReceiverKind, Row>>& rows) {
  for (const auto& [k, row] : rows) {
    if (k == kind) return &row;
  }
  return nullptr;
}

void printTable(int ports, double seconds, const std::vector<std::pair<ReceiverKind, Row>>& rows) {
  const Row* reference = rowOf(ReceiverKind::QtSerial, rows);
  const Row* floor = rowOf(ReceiverKind::Floor, rows);
  std::printf("N = %d, %.1f s window, %.0f KiB/s offered in all\n", ports, seconds,
              reference ? reference->kibPerSecond : rows.front().second.kibPerSecond);
  std::printf("  %-31s %8s %8s %9s %9s %7s %5s %7s %7s %8s %8s %8s\n", "", "CPU %", "us/KiB", "switch/s", "us/switch",
              "threads", "fds", "fds/port", "lost B", "p50 ms", "p99 ms", "max ms");
  const auto line = [](const char* label, const Row& r) {
    std::printf("  %-31s %8.2f %8.2f %9.0f %9.2f %7.0f %5.0f %7.2f %7.0f %8.2f %8.2f %8.2f\n", label, r.cpuPercent,
                r.cpuMicrosPerKiB, r.switchesPerSecond, microsPerSwitch(r), r.threads, r.descriptors,
                r.descriptorsPerPort, r.lostBytes, r.p50Millis, r.p99Millis, r.maxMillis);
  };
  const auto ratios = [](const char* label, const Row& r, const Row& to) {
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("  %-31s %7.2fx %7.2fx %8.2fx %8.2fx %6.2fx %4.2fx %6.2fx %7s %7.2fx %7.2fx %7.2fx\n", label,
                ratio(r.cpuPercent, to.cpuPercent), ratio(r.cpuMicrosPerKiB, to.cpuMicrosPerKiB),
                ratio(r.switchesPerSecond, to.switchesPerSecond), ratio(microsPerSwitch(r), microsPerSwitch(to)),
                ratio(r.threads, to.threads), ratio(r.descriptors, to.descriptors),
                ratio(r.descriptorsPerPort, to.descriptorsPerPort), r.lostBytes == to.lostBytes ? "same" : "differs",
                ratio(r.p50Millis, to.p50Millis), ratio(r.p99Millis, to.p99Millis), ratio(r.maxMillis, to.maxMillis));
  };
  for (const auto& [kind, r] : rows) {
    line(kindName(kind), r);
    if (reference && kind != ReceiverKind::QtSerial) ratios("  to QSerialPort (lean)", r, *reference);
    const bool component = kind == ReceiverKind::ComQtPump || kind == ReceiverKind::ComFdPump;
    if (floor && component) ratios("  to the floor", r, *floor);
  }
  std::printf("\n");
}

std::vector<int> portCounts(const std::string& list) {
  std::vector<int> counts;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) counts.push_back(std::max(1, std::atoi(item.c_str())));
  return counts;
}

int usage() {
  std::fprintf(stderr,
               "usage: serial-bench-many [--seconds S] [--ports 1,4,16,64] [--late MS] | --quick\n"
               "       serial-bench-many --most-ports qt|qt-stepped|floor|com-qt|com-fd COUNT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  ReceiverKind kind{};
  if ((args.size() == 4 || (args.size() == 6 && args[4] == "--late")) && args[0] == "--row" &&
      kindByName(args[1], kind)) {
    const double lateMillis = args.size() == 6 ? std::atof(args[5].c_str()) : 0;
    return runRow(kind, std::max(1, std::atoi(args[2].c_str())), std::atof(args[3].c_str()), lateMillis, argc, argv);
  }
  if (args.size() == 3 && args[0] == "--most-ports" && kindByName(args[1], kind)) {
    return mostPorts(kind, std::max(1, std::atoi(args[2].c_str())), argc, argv);
  }
  double seconds = 4;
  double lateMillis = 0;
  std::vector<int> counts{1, 4, 16, 64};
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--quick") {
      seconds = 1;
      counts = {1, 4};
    } else if (args[i] == "--seconds" && i + 1 < args.size()) {
      seconds = std::max(0.1, std::atof(args[++i].c_str()));
    } else if (args[i] == "--ports" && i + 1 < args.size()) {
      counts = portCounts(args[++i]);
    } else if (args[i] == "--late" && i + 1 < args.size()) {
      lateMillis = std::max(0.0, std::atof(args[++i].c_str()));
    } else {
      return usage();
    }
  }

  std::printf(
      "serial-bench-many: N pseudo-terminal pairs, each a 16-byte record every 1-2 ms (a 115200-baud line's pace),\n"
      "all N received on one main thread; figures of the receiving process alone (the devices play in another):\n"
      "CPU %% of one core, us of CPU per KiB received, context switches per second, CPU per switch (for one thread,\n"
      "per wake-up: us/KiB follows how many records a wake-up gathers, which the machine's load sets), threads and\n"
      "descriptors while running, delay from a record's writing to its handler. Ratios are to QSerialPort (lean:\n"
      "exec(), readAll() in readyRead) at the same N, and TComPort's to the floor too: a thread per port that polls\n"
      "it and hands each event to the main thread (eventfd, futex) to read, and nothing else.\n\n");
  std::fflush(stdout);
  bool allRan = true, noneLost = true;
  for (std::size_t n = 0; n < counts.size(); ++n) {
    // A different receiver goes first for each N.
    std::vector<ReceiverKind> order(std::begin(kAllKinds), std::end(kAllKinds));
    std::rotate(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n % order.size()), order.end());
    std::vector<std::pair<ReceiverKind, Row>> rows;
    for (ReceiverKind k : order) {
      const auto row = rowInItsOwnProcess(k, counts[n], seconds, lateMillis);
      if (!row) {
        std::fprintf(stderr, "%s with %d ports did not run\n", kindName(k), counts[n]);
        allRan = false;
        continue;
      }
      noneLost = noneLost && row->lostBytes == 0 && row->brokenRecords == 0;
      rows.emplace_back(k, *row);
    }
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (!rows.empty()) printTable(counts[n], seconds, rows);
    std::fflush(stdout);
  }
  if (!noneLost) std::printf("BYTES LOST or records broken: see the lost B column\n");
  return allRan && noneLost ? 0 : 1;
}
