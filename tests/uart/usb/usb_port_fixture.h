#pragma once
// The component on the test device's port, the device's control line, and
// a record of every line event the component fired.
#include <chrono>
#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver_counts.h"
#include "guest_port_test.h"

class DeviceControl;

namespace usb_test {

struct UsbEnvironment {
  std::string port;     // /dev/ttyUSB0 or /dev/ttyACM0
  std::string control;  // the device's control socket
  std::string driver;   // ftdi or acm
};
const UsbEnvironment& environment();
bool isFtdi();

// A table's rows for the device under test, from one table per device.
template <class Row, std::size_t OnFtdi, std::size_t OnAcm>
std::vector<Row> rowsOfThisDevice(const Row (&ftdi)[OnFtdi], const Row (&acm)[OnAcm]) {
  if (isFtdi()) return {std::begin(ftdi), std::end(ftdi)};
  return {std::begin(acm), std::end(acm)};
}

// A request to the device, on the running case's own line to it; the words
// of its "OK" answer (any other answer, or none within bound, throws, failing
// the test with the device's own words).
std::vector<std::string> ask(const std::string& line, std::chrono::milliseconds bound = std::chrono::seconds(30));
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

// One of the driver's interrupt counters (driver_counts.h), for a table of cases.
using CounterField = int InterruptCounts::*;

using uart_test::LineSetup;

// The test device's port, with a record of the line events the component fired.
class UsbPortTest : public uart_test::GuestPortTest {
 protected:
  UsbPortTest();
  ~UsbPortTest() override;
  void SetUp() override;
  void TearDown() override;
  const std::string& portPath() const override { return environment().port; }

  // Opens the port with line, lets the device hand over whatever it still
  // held for the host (packets sent while nobody read), then forgets the
  // events and bytes that brought: each case starts from a quiet line.
  void open(const LineSetup& line = {});
  void forget();

  std::vector<LineEvent> events;

 private:
  std::unique_ptr<DeviceControl> line_;  // this case's line to the device (ask)
};

}  // namespace usb_test
