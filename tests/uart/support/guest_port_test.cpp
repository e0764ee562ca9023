/*
 * Wires the port's callbacks to the fixture's counters and buffer, which tests then watch while
 * pumping.
 */
#include "guest_port_test.h"

#include "descriptor_for.h"
#include "test_pump.h"

namespace uart_test {

void GuestPortTest::SetUp() {
  serial_test::installPumpWake();
  port.SetPort(portPath());
  port.SetReceiveMode(rmRAW);
  // The callbacks capture this, so they are valid only as long as the fixture lives.
  port.SetReceiveCallBack([this](const std::string& data) { received += data; });
  port.SetOnPortOpen([this](TObject*) { ++opens; });
  port.SetOnPortClose([this](TObject*) { ++closes; });
  port.SetOnError([this](TObject*) { ++errors; });
}

void GuestPortTest::TearDown() {
  // Also finishes an opening that ended on its own.
  port.Close();
}

void GuestPortTest::open(const LineSetup& line) {
  // The line is set before Open(), so that the port opens with it.
  port.SetBaud(line.baud);
  port.SetDataBits(line.dataBits);
  port.SetParity(line.parity);
  port.SetStopBits(line.stopBits);
  port.Open();
}

int GuestPortTest::portDescriptor() {
  const auto fd = descriptorFor(portPath());
  // EXPECT rather than ASSERT, as ASSERT cannot return from a function with a value; the test goes
  // on with -1.
  EXPECT_TRUE(fd.has_value()) << "the component holds no descriptor on " << portPath();
  return fd.value_or(-1);
}

bool GuestPortTest::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  return serial_test::pumpUntil(done, bound);
}

void GuestPortTest::pumpFor(std::chrono::milliseconds span) {
  // The condition never holds, so the pump runs for the full span.
  serial_test::pumpUntil([] { return false; }, span);
}

}  // namespace uart_test
