// Figures for the serial component on pseudo-terminal pairs, each beside the
// same work done with plain read/write: raw receive throughput, the 4-byte
// request/echo round trip, and the CPU used while the port is open and idle.
// A figure, not a test: it prints, and fails only when bytes were lost.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench_pty.h"
#include "com_port.h"
#include "main_loop.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t StreamBytes = 64u << 20;
constexpr std::size_t DeviceWriteSize = 16u << 10;
constexpr int RoundTrips = 5000;
constexpr int WarmUpTrips = 200;

// A counter modulo a prime: any lost, doubled or swapped byte breaks it.
std::uint8_t patternAt(std::size_t i) { return static_cast<std::uint8_t>(i % 251); }

std::vector<std::uint8_t> makePattern(std::size_t size) {
  std::vector<std::uint8_t> p(size);
  for (std::size_t i = 0; i < size; ++i) p[i] = patternAt(i);
  return p;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Stream {
  double megabytesPerSecond = 0;
  bool intact = false;
  std::size_t chunks = 0;
};

// Checks bytes against the pattern as they come, without keeping them.
struct PatternChecker {
  std::size_t position = 0;
  bool intact = true;
  void take(const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      if (bytes[i] != patternAt(position + i)) intact = false;
    }
    position += size;
  }
};

void deviceWrites(int master, const std::vector<std::uint8_t>& data) {
  for (std::size_t at = 0; at < data.size(); at += DeviceWriteSize) {
    if (!bench::writeAll(master, data.data() + at, std::min(DeviceWriteSize, data.size() - at))) return;
  }
}

Stream streamThroughComPort(bench::MainLoop& loop, const std::vector<std::uint8_t>& data) {
  bench::PtyPair pty;
  TComPort port;
  port.SetPort(pty.slavePath);
  port.SetReceiveMode(rmRAW);
  PatternChecker checker;
  Stream result;
  port.SetReceiveCallBack([&](const std::string& chunk) {
    checker.take(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size());
    ++result.chunks;
  });
  port.Open();
  const auto start = Clock::now();
  std::thread device(deviceWrites, pty.master, std::cref(data));
  loop.runUntil([&] { return checker.position >= data.size(); }, start + 120s);
  const auto elapsed = Clock::now() - start;
  device.join();
  port.Close();
  result.intact = checker.intact && checker.position == data.size();
  result.megabytesPerSecond = static_cast<double>(checker.position) / 1e6 / seconds(elapsed);
  return result;
}

Stream streamThroughPlainRead(const std::vector<std::uint8_t>& data) {
  bench::PtyPair pty;
  PatternChecker checker;
  Stream result;
  std::vector<std::uint8_t> buffer(64u << 10);
  const auto start = Clock::now();
  std::thread device(deviceWrites, pty.master, std::cref(data));
  while (checker.position < data.size()) {
    const std::size_t want = std::min(buffer.size(), data.size() - checker.position);
    // At least one byte, then whatever else is waiting, as a read loop does.
    if (!bench::readExactly(pty.slave, buffer.data(), 1)) break;
    const ssize_t more = read(pty.slave, buffer.data() + 1, want - 1);
    const std::size_t got = 1 + (more > 0 ? static_cast<std::size_t>(more) : 0);
    checker.take(buffer.data(), got);
    ++result.chunks;
  }
  const auto elapsed = Clock::now() - start;
  device.join();
  result.intact = checker.intact && checker.position == data.size();
  result.megabytesPerSecond = static_cast<double>(checker.position) / 1e6 / seconds(elapsed);
  return result;
}

// The device's side of the round trip: echo every 4-byte request.
void deviceEchoes(int master, int count) {
  std::uint8_t request[4];
  for (int i = 0; i < count; ++i) {
    if (!bench::readExactly(master, request, 4) || !bench::writeAll(master, request, 4)) return;
  }
}

struct Latency {
  double medianMicros = 0;
  double p99Micros = 0;
  bool intact = true;
};

Latency summarise(std::vector<double> micros, bool intact) {
  std::sort(micros.begin(), micros.end());
  return Latency{micros[micros.size() / 2], micros[micros.size() * 99 / 100], intact};
}

std::string requestFor(int i) {
  return {static_cast<char>('R'), static_cast<char>(i & 0xFF), static_cast<char>((i >> 8) & 0xFF), '\n'};
}

Latency roundTripThroughComPort(bench::MainLoop& loop) {
  bench::PtyPair pty;
  TComPort port;
  port.SetPort(pty.slavePath);
  port.SetReceiveMode(rmRAW);
  std::string reply;
  port.SetReceiveCallBack([&](const std::string& chunk) { reply += chunk; });
  port.Open();
  std::thread device(deviceEchoes, pty.master, WarmUpTrips + RoundTrips);
  std::vector<double> micros;
  bool intact = true;
  for (int i = 0; i < WarmUpTrips + RoundTrips; ++i) {
    const std::string request = requestFor(i);
    reply.clear();
    const auto start = Clock::now();
    port.Send(request);
    if (!loop.runUntil([&] { return reply.size() >= 4; }, start + 10s)) {
      intact = false;
      break;
    }
    const auto elapsed = Clock::now() - start;
    if (reply != request) intact = false;
    if (i >= WarmUpTrips) micros.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
  }
  port.Close();
  pty.closeSlave();
  device.join();
  if (micros.empty()) return Latency{0, 0, false};
  return summarise(std::move(micros), intact);
}

Latency roundTripThroughPlainReadWrite() {
  bench::PtyPair pty;
  std::thread device(deviceEchoes, pty.master, WarmUpTrips + RoundTrips);
  std::vector<double> micros;
  bool intact = true;
  for (int i = 0; i < WarmUpTrips + RoundTrips; ++i) {
    const std::string request = requestFor(i);
    char reply[4];
    const auto start = Clock::now();
    if (!bench::writeAll(pty.slave, request.data(), 4) || !bench::readExactly(pty.slave, reply, 4)) {
      intact = false;
      break;
    }
    const auto elapsed = Clock::now() - start;
    if (std::string(reply, 4) != request) intact = false;
    if (i >= WarmUpTrips) micros.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
  }
  pty.closeSlave();
  device.join();
  if (micros.empty()) return Latency{0, 0, false};
  return summarise(std::move(micros), intact);
}

double idleCpuPercent(bench::MainLoop& loop, Clock::duration duration) {
  bench::PtyPair pty;
  TComPort port;
  port.SetPort(pty.slavePath);
  port.SetReceiveMode(rmRAW);
  port.SetReceiveCallBack([](const std::string&) {});
  port.Open();
  const double cpuBefore = processCpuSeconds();
  const auto wallBefore = Clock::now();
  loop.runFor(duration);
  const double cpu = processCpuSeconds() - cpuBefore;
  const double wall = seconds(Clock::now() - wallBefore);
  port.Close();
  return cpu / wall * 100.0;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

int main() {
  bench::MainLoop loop;
  const auto data = makePattern(StreamBytes);

  std::printf("serial-bench: pseudo-terminal pairs, TComPort beside plain read/write\n\n");
  std::printf("Raw receive, %zu MiB from the device in %zu KiB writes\n", StreamBytes >> 20, DeviceWriteSize >> 10);
  const Stream component = streamThroughComPort(loop, data);
  const Stream plain = streamThroughPlainRead(data);
  std::printf("  TComPort    %8.1f MB/s  %zu chunks  bytes %s\n", component.megabytesPerSecond, component.chunks,
              component.intact ? "complete and in order" : "LOST OR REORDERED");
  std::printf("  plain read  %8.1f MB/s  %zu reads   bytes %s\n", plain.megabytesPerSecond, plain.chunks,
              plain.intact ? "complete and in order" : "LOST OR REORDERED");
  std::printf("  ratio TComPort/plain  %.2f\n\n", component.megabytesPerSecond / plain.megabytesPerSecond);

  std::printf("Round trip, 4-byte request echoed by the device, %d exchanges after %d warm-up\n", RoundTrips,
              WarmUpTrips);
  const Latency componentTrip = roundTripThroughComPort(loop);
  const Latency plainTrip = roundTripThroughPlainReadWrite();
  std::printf("  TComPort          median %7.1f us  p99 %7.1f us  echoes %s\n", componentTrip.medianMicros,
              componentTrip.p99Micros, componentTrip.intact ? "intact" : "WRONG");
  std::printf("  plain read/write  median %7.1f us  p99 %7.1f us  echoes %s\n", plainTrip.medianMicros,
              plainTrip.p99Micros, plainTrip.intact ? "intact" : "WRONG");
  const double medianRatio = componentTrip.medianMicros / plainTrip.medianMicros;
  std::printf("  ratio TComPort/plain  median %.2f  p99 %.2f\n\n", medianRatio,
              componentTrip.p99Micros / plainTrip.p99Micros);

  std::printf("Idle: port open, line quiet, main loop blocked, 10 s\n");
  const double idle = idleCpuPercent(loop, 10s);
  std::printf("  process CPU  %.4f %%\n\n", idle);

  const bool intact = component.intact && plain.intact && componentTrip.intact && plainTrip.intact;
  std::printf("Targets\n");
  std::printf("  no byte lost or reordered        %s\n", verdict(intact));
  std::printf("  raw receive >= 10 MB/s           %s\n", verdict(component.megabytesPerSecond >= 10.0));
  std::printf("  round-trip median <= 2x plain    %s\n", verdict(medianRatio <= 2.0));
  std::printf("  idle CPU < 0.1 %%                 %s\n", verdict(idle < 0.1));
  return intact ? 0 : 1;
}
