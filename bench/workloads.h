#pragma once
// One run of each measured job, for plain read/write (one thread doing
// poll/read/write), QSerialPort in Qt's event loop, and TComPort pumped
// through Qt's event loop as the panel pumps it. Each job makes its own
// pseudo-terminal pair; the device plays on the master side in its own
// thread, whose CPU and context switches are left out of the figures.
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

enum class Impl { Plain, Qt, Com };
const char* implName(Impl impl);

struct ReceiveFigures {
  double megabytesPerSecond = 0;
  double contextSwitchesPerMiB = 0;
  double chunks = 0;
  bool intact = false;
};
// The device writes data in random pieces of 1..4096 bytes; every byte is checked.
ReceiveFigures rawReceive(Impl impl, const std::vector<std::uint8_t>& data, unsigned seed);

struct TripFigures {
  double p50Micros = 0;
  double p99Micros = 0;
  double cpuMicrosPerTrip = 0;  // process CPU less the echo thread's
  double contextSwitchesPerTrip = 0;
  bool intact = false;
};
TripFigures roundTrip(Impl impl, int trips);

struct TerminatorFigures {
  double messagesPerSecond = 0;
  bool intact = false;
};
// "MSGnnnnn" CR LF messages in random splits; Plain is a plain splitter.
TerminatorFigures terminatorMode(Impl impl, int messages, unsigned seed);

// TComPort only: Sends of 4 KiB while `queued` bytes wait for a device that
// reads nothing: the slowest, the 99.9th percentile, and how many took >1 ms.
struct SendFigures {
  double slowestMicros = 0, p999Micros = 0, medianMicros = 0;
  int overOneMs = 0, sends = 0;
};
SendFigures sendsBehindBacklog(std::size_t queued);

struct MemoryFigures {
  double beforeMiB = 0, peakMiB = 0, afterMiB = 0;
  bool intact = false;
};
// TComPort only: sends `total` bytes in 4 KiB Sends to a device reading slowly.
MemoryFigures slowReaderMemory(std::size_t total);

// TComPort only: process CPU, in percent of one core, while the port is open,
// the line quiet and Qt's loop asleep.
double idleCpuPercent(double seconds);

}  // namespace bench
