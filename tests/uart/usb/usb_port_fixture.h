#pragma once
// A TComPort (raw mode) on the test device's port, the device's control line,
// a record of every line event and error the component fired, and a pump that
// stands in for the application's main loop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "com_port.h"

namespace usb_test {

struct UsbEnvironment {
  std::string port;     // /dev/ttyUSB0 or /dev/ttyACM0
  std::string control;  // the device's control socket
  std::string driver;   // ftdi or acm
};
const UsbEnvironment& environment();
bool isFtdi();

// A request to the device; the words of its "OK" answer (any other answer
// throws, failing the test with the device's own words).
std::vector<std::string> ask(const std::string& line);
// The value of NAME=VALUE among words; empty when absent.
std::string valueOf(const std::vector<std::string>& words, const std::string& name);
std::string hex(const std::string& bytes);
// The bytes of a hex string without spaces ("4142" is "AB"), as the device answers.
std::string fromHex(const std::string& text);

enum class Line { CTS, DSR, RLSD, Ring };
const char* eventName(Line line);
struct LineEvent {
  Line line;
  bool status;
  bool operator==(const LineEvent&) const = default;
};

// "OnCTSChanged(true) OnDSRChanged(false)", or "nothing".
std::string describe(const std::vector<LineEvent>& events);

// The driver's interrupt counters (TIOCGICOUNT) on fd.
struct Counters {
  int cts = 0, dsr = 0, rng = 0, dcd = 0, frame = 0, overrun = 0, parity = 0, brk = 0;
};
std::optional<Counters> counters(int fd);
std::optional<int> modemBits(int fd);  // TIOCMGET

struct LineSetup {
  std::uint32_t baud = 9600;
  std::uint8_t dataBits = 8;
  TParity parity = ptNONE;
  TStopBit stopBits = sbONE;
};

class UsbPortTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the port with line, lets the device hand over whatever it still
  // held for the host (packets sent while nobody read), then forgets the
  // events and bytes that brought: each case starts from a quiet line.
  void open(const LineSetup& line = {});
  int portDescriptor();
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(10));
  void pumpFor(std::chrono::milliseconds span);
  void forget();

  TComPort port;
  std::vector<LineEvent> events;
  std::string received;
  int errors = 0;
  int opens = 0;
  int closes = 0;
};

}  // namespace usb_test
