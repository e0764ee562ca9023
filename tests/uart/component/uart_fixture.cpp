#include "uart_fixture.h"

#include <memory>
#include <mutex>

#include "control_channel.h"
#include "guest_port.h"
#include "test_pump.h"

namespace uart_test {

const UartEnvironment& environment() {
  static const UartEnvironment env = UartEnvironment::fromEnvironment();
  return env;
}

bool isFtdi() { return environment().driver == "ftdi"; }
bool onTelnetWire() { return environment().wire == "telnet"; }

namespace {

// One channel for the whole program, one request at a time on it.
std::mutex& channelMutex() {
  static std::mutex mutex;
  return mutex;
}

ControlChannel& channel() {
  static ControlChannel control(environment().control);
  return control;
}

}  // namespace

std::string ask(const std::string& line, std::chrono::milliseconds bound) {
  std::lock_guard lock(channelMutex());
  return channel().ask(line, bound);
}

std::future<std::string> askLater(const std::string& line, std::chrono::milliseconds bound) {
  return std::async(std::launch::async, [line, bound] { return ask(line, bound); });
}

void UartPortTest::SetUp() {
  serial_test::installPumpWake();
  port.SetPort(environment().port);
  port.SetReceiveMode(rmRAW);
  port.SetReceiveCallBack([this](const std::string& data) { received += data; });
  port.SetOnPortOpen([this](TObject*) { ++opens; });
  port.SetOnPortClose([this](TObject*) { ++closes; });
  port.SetOnError([this](TObject*) { ++errors; });
}

void UartPortTest::TearDown() {
  // Also finishes an opening that ended on its own.
  port.Close();
}

void UartPortTest::open(const LineSetup& line) {
  port.SetBaud(line.baud);
  port.SetDataBits(line.dataBits);
  port.SetParity(line.parity);
  port.SetStopBits(line.stopBits);
  port.Open();
}

int UartPortTest::portDescriptor() {
  const auto fd = descriptorFor(environment().port);
  EXPECT_TRUE(fd.has_value()) << "the component holds no descriptor on " << environment().port;
  return fd.value_or(-1);
}

bool UartPortTest::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  return serial_test::pumpUntil(done, bound);
}

void UartPortTest::pumpFor(std::chrono::milliseconds span) {
  serial_test::pumpUntil([] { return false; }, span);
}

}  // namespace uart_test
