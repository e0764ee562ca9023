// Figures for the serial component on pseudo-terminal pairs, beside plain
// read/write in one thread and QSerialPort in Qt's event loop; TComPort is
// pumped through Qt's event loop as the panel pumps it. Rounds run the
// implementations alternately and the medians are printed, each with its
// ratio to plain from the same run. A figure, not a test: it prints, and
// fails only when bytes were lost.
//
// Usage: serial-bench [rounds]   (default 5)
//        serial-bench 1 rx|trip plain|qt|com
//   runs one job once and prints its chunk or trip count, for counting
//   system calls per chunk or per trip under strace -c -f.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "hand_over_pump.h"
#include "workloads.h"

namespace {

using bench::Impl;

constexpr std::size_t kStreamBytes = 64u << 20;
constexpr int kTrips = 5000;
constexpr int kMessages = 100000;
constexpr std::size_t kSendBacklog = 64u << 20;

// Takes its own copy, because it sorts. An even count averages the middle two: 1, 2, 4, 10 gives
// 3.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Values per implementation and figure, over the rounds.
struct Samples {
  std::map<std::string, std::vector<double>> values;
  void add(Impl impl, const std::string& figure, double value) { values[key(impl, figure)].push_back(value); }
  // A pair that was never added reads as 0, and find keeps the lookup from creating an entry.
  double med(Impl impl, const std::string& figure) const {
    auto it = values.find(key(impl, figure));
    return it == values.end() ? 0 : median(it->second);
  }
  // Lowest and highest sample, both divided by scale; empty text when there are none.
  std::string range(Impl impl, const std::string& figure, double scale) const {
    auto it = values.find(key(impl, figure));
    if (it == values.end() || it->second.empty()) return "";
    const auto [lo, hi] = std::minmax_element(it->second.begin(), it->second.end());
    char text[64];
    std::snprintf(text, sizeof text, "[%.2f..%.2f]", *lo / scale, *hi / scale);
    return text;
  }
  static std::string key(Impl impl, const std::string& figure) {
    return std::string(bench::implName(impl)) + "/" + figure;
  }
};

// Prints one figure's median for each implementation in impls, with its ratio to Plain's: 80
// against 100 shows as x0.80. When Plain has no samples the ratio is printed as 0.00 rather than
// divided by zero.
void printRow(const Samples& s, const std::string& figure, const char* label, const char* unit,
              const std::vector<Impl>& impls, const char* ratioNote) {
  const double plain = s.med(Impl::Plain, figure);
  std::printf("  %-34s", label);
  for (Impl impl : impls) {
    const double m = s.med(impl, figure);
    std::printf("  %s %.2f %s (x%.2f)", bench::implName(impl), m, unit, plain > 0 ? m / plain : 0.0);
  }
  std::printf("%s\n", ratioNote);
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, which max raises to one round.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // QCoreApplication keeps references to its argc and argv, so these locals have to outlive app.
  // They carry only a program name, which keeps the benchmark's own arguments out of Qt's parsing.
  int qtArgc = 1;
  char name[] = "serial-bench";
  char* qtArgv[] = {name, nullptr};
  QCoreApplication app(qtArgc, qtArgv);
  installHandOverPump();

  std::vector<std::uint8_t> data(kStreamBytes);
  // A period of 251 does not divide the usual block sizes. Losing 4096 bytes shifts the pattern by
  // 80 (4096 = 16 * 251 + 80), whereas a period of 256 would hide the loss.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 251);

  // Needs both a job and an implementation; the rounds argument plays no part here. A job other
  // than "rx" runs the round trip, and a name other than "qt" or "com" runs Plain.
  if (argc > 3) {
    const std::string job = argv[2], which = argv[3];
    const Impl impl = which == "qt" ? Impl::Qt : which == "com" ? Impl::Com : Impl::Plain;
    if (job == "rx") {
      const auto r = bench::rawReceive(impl, data, 1000u);
      std::printf("%s rx: %.0f chunks, %.1f MB/s, %.1f context switches per MiB, %s\n", bench::implName(impl), r.chunks,
                  r.megabytesPerSecond, r.contextSwitchesPerMiB, r.intact ? "intact" : "BROKEN");
      return r.intact ? 0 : 1;
    }
    const auto t = bench::roundTrip(impl, kTrips);
    std::printf("%s trip: %d trips (+200 warm-up), p50 %.1f us, %.2f context switches per trip, %s\n",
                bench::implName(impl), kTrips, t.p50Micros, t.contextSwitchesPerTrip, t.intact ? "intact" : "BROKEN");
    return t.intact ? 0 : 1;
  }

  const std::vector<Impl> all{Impl::Plain, Impl::Qt, Impl::Com};
  Samples s;
  // Turns false at the first damaged run and stays false. Receive, round trip, terminator and
  // slow-reader runs feed it; the backlog sends and the idle measurement do not.
  bool intact = true;
  std::vector<double> slowestSend, sendP999, sendMedian, sendsOver, memBefore, memPeak, memAfter;
  for (int round = 0; round < rounds; ++round) {
    // A different implementation goes first each round.
    std::vector<Impl> order = all;
    // Round 0 runs Plain, Qt, Com; round 1 Qt, Com, Plain; round 2 Com, Plain, Qt; round 3 starts
    // over. No implementation always gets the same place in the round.
    std::rotate(order.begin(), order.begin() + round % 3, order.end());
    for (Impl impl : order) {
      // The last argument is the same for all three within a round, so their results stay
      // comparable, and differs from round to round.
      const auto r = bench::rawReceive(impl, data, 1000u + static_cast<unsigned>(round));
      intact = intact && r.intact;
      s.add(impl, "rx", r.megabytesPerSecond);
      s.add(impl, "rxcs", r.contextSwitchesPerMiB);
      // The mean chunk size: 67108864 bytes in 16384 chunks is 4096. The floor of 1 keeps a run
      // that reported no chunks from dividing by zero.
      s.add(impl, "rxchunk", static_cast<double>(kStreamBytes) / std::max(1.0, r.chunks));
    }
    for (Impl impl : order) {
      const auto t = bench::roundTrip(impl, kTrips);
      intact = intact && t.intact;
      s.add(impl, "p50", t.p50Micros);
      s.add(impl, "p99", t.p99Micros);
      s.add(impl, "cpu", t.cpuMicrosPerTrip);
      s.add(impl, "cs", t.contextSwitchesPerTrip);
    }
    // Qt is left out here, so it has no "term" samples and the report must not ask for that row
    // with all three.
    for (Impl impl : {Impl::Plain, Impl::Com}) {
      const auto m = bench::terminatorMode(impl, kMessages, 2000u + static_cast<unsigned>(round));
      intact = intact && m.intact;
      s.add(impl, "term", m.messagesPerSecond);
    }
    // The backlog and memory runs take no implementation: they have no plain counterpart, so their
    // results go in plain vectors and are reported without ratios.
    const auto send = bench::sendsBehindBacklog(kSendBacklog);
    slowestSend.push_back(send.slowestMicros);
    sendP999.push_back(send.p999Micros);
    sendMedian.push_back(send.medianMicros);
    sendsOver.push_back(send.overOneMs);
    const auto mem = bench::slowReaderMemory(kSendBacklog);
    intact = intact && mem.intact;
    memBefore.push_back(mem.beforeMiB);
    memPeak.push_back(mem.peakMiB);
    memAfter.push_back(mem.afterMiB);
    // Progress goes to standard error, so the report on standard output can be redirected by
    // itself.
    std::fprintf(stderr, "round %d of %d done\n", round + 1, rounds);
  }

  // Measured once, after the rounds, so this figure is a single value and not a median.
  const double idle = bench::idleCpuPercent(5.0);

  std::printf("serial-bench: pseudo-terminal pairs, %d rounds, medians (ratio to plain in the same run)\n\n", rounds);
  std::printf("Raw receive, %zu MiB in random device writes of 1..4096 bytes, every byte checked\n",
              kStreamBytes >> 20);
  printRow(s, "rx", "throughput", "MB/s", all, "");
  printRow(s, "rxcs", "context switches per MiB", "", all, "");
  printRow(s, "rxchunk", "bytes per chunk", "", all, "");
  std::printf("  TComPort/plain per round %s MB/s vs %s\n\n", s.range(Impl::Com, "rx", 1).c_str(),
              s.range(Impl::Plain, "rx", 1).c_str());

  std::printf("Round trip, 4-byte request echoed by the device, %d exchanges after 200 warm-up\n", kTrips);
  printRow(s, "p50", "p50", "us", all, "");
  printRow(s, "p99", "p99", "us", all, "");
  printRow(s, "cpu", "CPU per round trip (less echo)", "us", all, "");
  printRow(s, "cs", "context switches per round trip", "", all, "");
  std::printf("\n");

  std::printf("Terminator mode, %d \"MSGnnnnn\" CR LF messages in random splits\n", kMessages);
  printRow(s, "term", "messages per second", "/s", {Impl::Plain, Impl::Com}, "  (plain = a plain splitter)");
  std::printf("\n");

  std::printf("Write side (TComPort)\n");
  std::printf(
      "  Send of 4 KiB with %zu MiB queued, 2000 sends: slowest %.1f us, p99.9 %.1f us, median %.2f us, "
      "%.0f over 1 ms (medians of rounds; slowest per round %s)\n",
      kSendBacklog >> 20, median(slowestSend), median(sendP999), median(sendMedian), median(sendsOver),
      [&] {
        // Whole microseconds, cut off and not rounded: 12.7 appears as 12. The returned string is
        // a temporary that lives until the printf call ends, so its c_str() stays valid for the
        // call.
        std::string all;
        for (double v : slowestSend) all += std::to_string(static_cast<int>(v)) + " ";
        return all;
      }()
          .c_str());
  std::printf(
      "  memory (RSS) with a slow reader, %zu MiB in 4 KiB Sends: before %.1f MiB, peak %.1f MiB, "
      "after %.1f MiB (medians)\n\n",
      kSendBacklog >> 20, median(memBefore), median(memPeak), median(memAfter));

  std::printf("Idle: TComPort open, line quiet, Qt's loop asleep, 5 s: process CPU %.4f %%\n\n", idle);

  // Each ratio divides one median by another; it is not the median of the per-round ratios.
  // Receive and terminator count throughput, where higher is better, while p50 is a time, where
  // lower is better, hence the opposite comparisons below.
  const double rx = s.med(Impl::Com, "rx") / s.med(Impl::Plain, "rx");
  const double p50 = s.med(Impl::Com, "p50") / s.med(Impl::Plain, "p50");
  const double term = s.med(Impl::Com, "term") / s.med(Impl::Plain, "term");
  auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
  std::printf("Targets\n");
  std::printf("  bytes and messages complete and in order     %s\n", verdict(intact));
  std::printf("  raw receive >= 0.8x plain          x%.2f     %s\n", rx, verdict(rx >= 0.8));
  std::printf("  round trip p50 <= 1.25x plain      x%.2f     %s\n", p50, verdict(p50 <= 1.25));
  // The one target held against Qt instead of Plain; it compares the two medians directly, and
  // equal values count as met.
  std::printf("  CPU per trip <= QSerialPort's      %.1f vs %.1f us  %s\n", s.med(Impl::Com, "cpu"),
              s.med(Impl::Qt, "cpu"), verdict(s.med(Impl::Com, "cpu") <= s.med(Impl::Qt, "cpu")));
  std::printf("  terminator >= 0.8x plain splitter  x%.2f     %s\n", term, verdict(term >= 0.8));
  // The median of each round's slowest send, not the slowest of all: rounds of 500, 800 and 1500
  // us give 800 and meet the target. The per-round list above shows the outlier.
  std::printf("  slowest Send < 1 ms                %.1f us   %s\n", median(slowestSend),
              verdict(median(slowestSend) < 1000));
  // The sign is printed because memory may end below where it began; a negative difference also
  // counts as met.
  std::printf("  memory back within 1 MiB of start  %+.2f MiB  %s\n", median(memAfter) - median(memBefore),
              verdict(median(memAfter) - median(memBefore) <= 1.0));
  return intact ? 0 : 1;
}
