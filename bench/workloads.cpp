/*
 * Runs each job over its own pseudo-terminal pair, with the device's part on the master end and
 * the receiver or sender under test on the slave end in the calling thread. Device threads fill in
 * their own Usage just before they end, so a job joins the thread before taking that share off the
 * process's figures. Checkers compare what arrives with a sequence computed from its position or
 * index, across chunk borders. Qt and TComPort data reaches the callbacks while runQtUntil turns
 * the event loop, and those callbacks write to the job's locals, so the ports are closed before
 * the job returns.
 */
#include "workloads.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include <QByteArray>
#include <QSerialPort>

#include "com_port.h"
#include "open_ports.h"
#include "process_usage.h"
#include "pty_pair.h"
#include "qt_wait.h"

namespace bench {
namespace {

using tavlo::pty::PtyPair;
using tavlo::pty::readExactly;
using tavlo::pty::writeAll;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// 251 is prime and below 256, so the pattern doesn't line up with power-of-two blocks: after a
// lost block of 4096 bytes the values are off by 4096 % 251 = 80.
std::uint8_t patternAt(std::size_t i) { return static_cast<std::uint8_t>(i % 251); }

// position counts every byte taken so far, so the check doesn't depend on how the stream was cut
// into chunks; once intact is false it stays false.
struct PatternChecker {
  std::size_t position = 0;
  bool intact = true;
  void take(const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      if (static_cast<std::uint8_t>(bytes[i]) != patternAt(position + i)) intact = false;
    }
    position += size;
  }
};

// The device's writes: random pieces of 1..4096 bytes.
void writeInRandomPieces(int master, const char* data, std::size_t size, unsigned seed, Usage& used) {
  const Usage start = Usage::thread();
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> piece(1, 4096);
  for (std::size_t at = 0; at < size;) {
    // The last piece is cut to what remains. A failed write ends the loop early, and the receiver
    // then sees fewer bytes than it waits for.
    const std::size_t n = std::min(piece(random), size - at);
    if (!writeAll(master, data + at, n)) break;
    at += n;
  }
  used = Usage::thread() - start;
}

}  // namespace

const char* implName(Impl impl) {
  switch (impl) {
    case Impl::Plain:
      return "plain";
    case Impl::Qt:
      return "QSerialPort";
    case Impl::Com:
      return "TComPort";
  }
  // Reached only by a value outside the enumerators; without a default label, compilers can warn
  // about an enumerator that has no case.
  return "?";
}

// data must hold patternAt's sequence from index 0, because the checker compares with that
// sequence and not with data itself.
ReceiveFigures rawReceive(Impl impl, const std::vector<std::uint8_t>& data, unsigned seed) {
  PtyPair pty;
  PatternChecker checker;
  ReceiveFigures figures;
  const char* bytes = reinterpret_cast<const char*>(data.data());
  QSerialPort qtPort;
  TComPort comPort;
  if (impl == Impl::Qt) {
    openQtPort(qtPort, pty.slavePath());
    QObject::connect(&qtPort, &QSerialPort::readyRead, [&] {
      const QByteArray chunk = qtPort.readAll();
      checker.take(chunk.constData(), static_cast<std::size_t>(chunk.size()));
      ++figures.chunks;
    });
  } else if (impl == Impl::Com) {
    comPort.SetReceiveCallBack([&](const std::string& chunk) {
      checker.take(chunk.data(), chunk.size());
      ++figures.chunks;
    });
    openComPort(comPort, pty.slavePath(), rmRAW);
  }

  Usage device;
  // Taken after the port is open and before the writer starts, so opening is left out of the
  // figures.
  const Usage before = Usage::process();
  const auto start = Clock::now();
  // std::thread copies its arguments; std::ref makes the writer fill this device object, which
  // must not be read before the join.
  std::thread writer(writeInRandomPieces, pty.master(), bytes, data.size(), seed, std::ref(device));
  const auto deadline = start + 120s;
  if (impl == Impl::Plain) {
    std::vector<char> buffer(64u << 10);
    while (checker.position < data.size() && Clock::now() < deadline) {
      // The wait is at most a second, so the loop looks at the deadline again even when the line
      // stays quiet.
      pollfd p{pty.slave(), POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) continue;
      const ssize_t n = read(pty.slave(), buffer.data(), buffer.size());
      if (n <= 0) break;
      checker.take(buffer.data(), static_cast<std::size_t>(n));
      ++figures.chunks;
    }
  } else {
    runQtUntil([&] { return checker.position >= data.size(); }, deadline);
  }
  const auto elapsed = Clock::now() - start;
  writer.join();
  // Needs the join above for device to be complete, and comes before the ports close so that
  // closing isn't counted.
  const Usage used = Usage::process() - before - device;
  comPort.Close();
  qtPort.close();

  const double mib = static_cast<double>(checker.position) / (1u << 20);
  figures.intact = checker.intact && checker.position == data.size();
  // Speed is in units of 10^6 bytes but switches are per 2^20: 10485760 bytes in 0.5 s give 20.97
  // here and divide the switches by 10.
  figures.megabytesPerSecond = static_cast<double>(checker.position) / 1e6 / seconds(elapsed);
  figures.contextSwitchesPerMiB = static_cast<double>(used.switches) / mib;
  return figures;
}

namespace {

// Ends after exactly trips requests, so trips must equal the number the main thread sends, warm-up
// included, for the join to return.
void echo(int master, int trips, Usage& used) {
  const Usage start = Usage::thread();
  char request[4];
  for (int i = 0; i < trips; ++i) {
    if (!readExactly(master, request, 4) || !writeAll(master, request, 4)) break;
  }
  used = Usage::thread() - start;
}

// Carries the low 16 bits of i, low byte first, so a reply left over from the previous trip
// doesn't match: i = 300 gives 'R', 0x2C, 0x01, LF. The initializer list keeps zero bytes, which a
// C string would end at.
std::string requestFor(int i) { return {'R', static_cast<char>(i & 0xFF), static_cast<char>((i >> 8) & 0xFF), '\n'}; }

}  // namespace

TripFigures roundTrip(Impl impl, int trips) {
  constexpr int kWarmUp = 200;
  PtyPair pty;
  QSerialPort qtPort;
  TComPort comPort;
  std::string reply;
  if (impl == Impl::Qt) {
    openQtPort(qtPort, pty.slavePath());
    QObject::connect(&qtPort, &QSerialPort::readyRead, [&] { reply += qtPort.readAll().toStdString(); });
  } else if (impl == Impl::Com) {
    comPort.SetReceiveCallBack([&](const std::string& chunk) { reply += chunk; });
    openComPort(comPort, pty.slavePath(), rmRAW);
  }

  Usage device;
  std::thread echoer(echo, pty.master(), kWarmUp + trips, std::ref(device));
  std::vector<double> micros;
  bool intact = true;
  Usage before;
  for (int i = 0; i < kWarmUp + trips && intact; ++i) {
    // The process baseline starts with the first timed trip, so the warm-up trips add neither
    // times nor CPU.
    if (i == kWarmUp) before = Usage::process();
    const std::string request = requestFor(i);
    // Must come before the request goes out: the callbacks append to reply, and the wait below
    // counts its bytes.
    reply.clear();
    const auto start = Clock::now();
    if (impl == Impl::Plain) {
      char got[4];
      intact = writeAll(pty.slave(), request.data(), 4) && readExactly(pty.slave(), got, 4);
      reply.assign(got, 4);
    } else {
      if (impl == Impl::Qt)
        qtPort.write(request.data(), 4);
      else
        comPort.Send(request);
      intact = runQtUntil([&] { return reply.size() >= 4; }, start + 10s);
    }
    const auto elapsed = Clock::now() - start;
    // Compares the whole string, so extra bytes fail the trip as well as wrong ones; a failure
    // ends the loop.
    if (reply != request) intact = false;
    if (i >= kWarmUp) micros.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
  }
  const Usage after = Usage::process();
  echoer.join();
  // The echo thread counted its warm-up too; scale its share to the timed trips.
  const double share = static_cast<double>(trips) / (kWarmUp + trips);
  comPort.Close();
  qtPort.close();

  TripFigures figures;
  figures.intact = intact && !micros.empty();
  if (micros.empty()) return figures;
  std::sort(micros.begin(), micros.end());
  figures.p50Micros = micros[micros.size() / 2];
  // The index stays below the size: with 1000 samples p99 is element 990 and p50 element 500.
  figures.p99Micros = micros[micros.size() * 99 / 100];
  const Usage used = after - before;
  // cpu is in seconds. With 1000 trips the share is 1000/1200, so five sixths of the echo thread's
  // CPU comes off before the division by 1000.
  figures.cpuMicrosPerTrip = (used.cpu - device.cpu * share) * 1e6 / trips;
  figures.contextSwitchesPerTrip = (static_cast<double>(used.switches) - device.switches * share) / trips;
  return figures;
}

namespace {

// The modulo holds the number to five digits, so each message is 3 + 5 + 2 = 10 bytes, the size
// terminatorMode reserves for; message 100000 repeats "MSG00000".
std::string messageFor(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "MSG%05d\r\n", i % 100000);
  return text;
}

// Counts messages cut at CR LF and checks each against the sequence.
struct MessageChecker {
  int count = 0;
  bool intact = true;
  // The message must include its CR LF. Two messages delivered as one advance count only once, so
  // the ones after them mismatch too.
  void take(const char* message, std::size_t size) {
    const std::string expected = messageFor(count++);
    if (size != expected.size() || expected.compare(0, size, message, size) != 0) intact = false;
  }
};

}  // namespace

// Any impl but Com takes the plain splitter. The whole stream is built before the clock starts;
// device is filled only because the writer asks for it.
TerminatorFigures terminatorMode(Impl impl, int messages, unsigned seed) {
  std::string stream;
  stream.reserve(static_cast<std::size_t>(messages) * 10);
  for (int i = 0; i < messages; ++i) stream += messageFor(i);

  PtyPair pty;
  MessageChecker checker;
  TComPort comPort;
  if (impl == Impl::Com) {
    comPort.SetReceiveCallBack([&](const std::string& message) { checker.take(message.data(), message.size()); });
    openComPort(comPort, pty.slavePath(), rmTERM);
  }
  Usage device;
  const auto start = Clock::now();
  std::thread writer(writeInRandomPieces, pty.master(), stream.data(), stream.size(), seed, std::ref(device));
  const auto deadline = start + 120s;
  if (impl == Impl::Com) {
    runQtUntil([&] { return checker.count >= messages; }, deadline);
  } else {
    // A plain splitter: one read, one scan of the new bytes, one compaction.
    std::vector<char> buffer(128u << 10);
    // filled is the number of bytes held, scanFrom the first index whose pair with the next byte
    // hasn't been looked at.
    std::size_t filled = 0, scanFrom = 0;
    while (checker.count < messages && Clock::now() < deadline) {
      pollfd p{pty.slave(), POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) continue;
      const ssize_t n = read(pty.slave(), buffer.data() + filled, buffer.size() - filled);
      if (n <= 0) break;
      filled += static_cast<std::size_t>(n);
      std::size_t begin = 0;
      for (std::size_t i = scanFrom; i + 1 < filled; ++i) {
        if (buffer[i] == '\r' && buffer[i + 1] == '\n') {
          checker.take(buffer.data() + begin, i + 2 - begin);
          begin = i + 2;
          // Together with the loop's own step this passes the LF, which can't begin another
          // terminator.
          ++i;
        }
      }
      std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(begin),
                buffer.begin() + static_cast<std::ptrdiff_t>(filled), buffer.begin());
      filled -= begin;
      // Steps back one byte in case it is a CR whose LF comes with the next read: "MSG00000" and
      // CR leave filled at 9, so the next scan starts at index 8.
      scanFrom = filled > 0 ? filled - 1 : 0;
    }
  }
  const auto elapsed = Clock::now() - start;
  writer.join();
  comPort.Close();
  return {checker.count / seconds(elapsed), checker.intact && checker.count == messages};
}

// The backlog is rounded up to whole 64 KiB blocks (100000 becomes 131072) and grows by another
// 2000 * 4096 bytes during the timed Sends.
SendFigures sendsBehindBacklog(std::size_t queued) {
  PtyPair pty;  // the device reads nothing
  TComPort port;
  openComPort(port, pty.slavePath(), rmRAW);
  const std::string block(64u << 10, 'q');
  for (std::size_t sent = 0; sent < queued; sent += block.size()) port.Send(block);
  const std::string piece(4096, 's');
  SendFigures figures;
  std::vector<double> micros;
  for (int i = 0; i < 2000; ++i) {
    const auto start = Clock::now();
    port.Send(piece);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  port.Close();
  std::sort(micros.begin(), micros.end());
  figures.sends = static_cast<int>(micros.size());
  figures.slowestMicros = micros.back();
  // With 2000 samples this is element 1998, the second slowest.
  figures.p999Micros = micros[micros.size() * 999 / 1000];
  figures.medianMicros = micros[micros.size() / 2];
  figures.overOneMs = static_cast<int>(std::count_if(micros.begin(), micros.end(), [](double m) { return m > 1000; }));
  return figures;
}

namespace {

// The second field of statm is the resident size in pages: 25600 pages of 4096 bytes are 100 MiB.
// If it can't be read the result is 0.
double residentMiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1u << 20);
}

}  // namespace

MemoryFigures slowReaderMemory(std::size_t total) {
  PtyPair pty;
  const std::string piece(4096, 'm');
  std::atomic<std::size_t> readSoFar{0};
  MemoryFigures figures;
  TComPort port;
  port.SetPort(pty.slavePath());
  port.SetReceiveMode(rmRAW);
  // Taken before Open, so what opening the port adds shows up in the later figures.
  figures.beforeMiB = residentMiB();
  port.Open();
  // A device that reads in small pieces and pauses now and then: it keeps up
  // with the sender only roughly.
  std::thread reader([&] {
    char buffer[4096];
    std::size_t got = 0;
    while (got < total) {
      pollfd p{pty.master(), POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) continue;
      const ssize_t n = read(pty.master(), buffer, sizeof buffer);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      readSoFar.store(got);
      // True when this read crossed a multiple of 256 KiB: at got = 262244 the remainder 100 is
      // less than an n of 4096, so the device pauses.
      if (got % (256u << 10) < static_cast<std::size_t>(n)) std::this_thread::sleep_for(1ms);
    }
  });
  figures.peakMiB = figures.beforeMiB;
  for (std::size_t sent = 0; sent < total; sent += piece.size()) {
    port.Send(piece);
    // sent grows by 4096, so memory is sampled at every 256th Send, the first included.
    if (sent % (1u << 20) == 0) figures.peakMiB = std::max(figures.peakMiB, residentMiB());
  }
  figures.peakMiB = std::max(figures.peakMiB, residentMiB());
  runQtUntil([&] { return readSoFar.load() >= total; }, Clock::now() + 120s);
  figures.afterMiB = residentMiB();
  // Compares byte counts only; the contents aren't checked.
  figures.intact = readSoFar.load() == total;
  reader.join();
  port.Close();
  return figures;
}

// The condition never holds, so the loop runs to its deadline. Dividing by the measured time
// accounts for any overshoot: 0.05 s of CPU in 10 s is 0.5.
double idleCpuPercent(double secondsIdle) {
  PtyPair pty;
  TComPort port;
  port.SetReceiveCallBack([](const std::string&) {});
  openComPort(port, pty.slavePath(), rmRAW);
  const Usage before = Usage::process();
  const auto start = Clock::now();
  runQtUntil([] { return false; },
             start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(secondsIdle)));
  const double cpu = (Usage::process() - before).cpu;
  const double wall = seconds(Clock::now() - start);
  port.Close();
  return cpu / wall * 100.0;
}

}  // namespace bench
