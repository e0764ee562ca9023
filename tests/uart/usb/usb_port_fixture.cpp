#include "usb_port_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "device_control.h"
#include "uart_environment.h"

namespace usb_test {

using namespace std::chrono_literals;

namespace {

std::string required(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read before any thread starts
  if (value == nullptr || *value == '\0') {
    throw std::runtime_error(std::string(name) + " is not set: run this through tests/uart/usb_device/with_device.sh");
  }
  return value;
}

// The running case's own line to the device: an answer that comes late goes
// to that case's line, which is closed with it, never to a later case.
DeviceControl*& caseLine() {
  static DeviceControl* line = nullptr;
  return line;
}

// The environment, with the kernel driver each test device must be bound to.
UsbEnvironment checkedEnvironment() {
  UsbEnvironment env{required("TAVLO_USB_PORT"), required("TAVLO_USB_CONTROL"), required("TAVLO_USB_DRIVER")};
  const std::string wanted = env.driver == "ftdi" ? "ftdi_sio" : "cdc_acm";
  const std::string bound = ttyDriverOf(env.port);
  if (bound != wanted) {
    throw std::runtime_error(env.port + " is bound to " + (bound.empty() ? "no driver" : bound) + ", not " + wanted);
  }
  return env;
}

}  // namespace

const UsbEnvironment& environment() {
  static const UsbEnvironment env = checkedEnvironment();
  return env;
}

bool isFtdi() { return environment().driver == "ftdi"; }

std::vector<std::string> ask(const std::string& line, std::chrono::milliseconds bound) {
  if (caseLine() == nullptr) throw std::logic_error("ask outside a test case: " + line);
  return okWords(caseLine()->ask(line, bound));
}

std::string valueOf(const std::vector<std::string>& words, const std::string& name) {
  for (const std::string& w : words) {
    if (w.starts_with(name + "=")) return w.substr(name.size() + 1);
  }
  return "";
}

std::string hex(const std::string& bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char b : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[b >> 4];
    text += kDigits[b & 0xf];
  }
  return text.empty() ? "(nothing)" : text;
}

std::string fromHex(const std::string& text) {
  std::string bytes;
  for (std::size_t at = 0; at + 1 < text.size(); at += 2) {
    bytes += static_cast<char>(std::stoi(text.substr(at, 2), nullptr, 16));
  }
  return bytes;
}

const char* eventName(Line line) {
  switch (line) {
    case Line::CTS:
      return "OnCTSChanged";
    case Line::DSR:
      return "OnDSRChanged";
    case Line::RLSD:
      return "OnRLSDChanged";
    case Line::Ring:
      return "OnRingChanged";
  }
  return "?";
}

std::string describe(const std::vector<LineEvent>& events) {
  std::string text;
  for (const LineEvent& e : events) text += std::string(eventName(e.line)) + (e.status ? "(true) " : "(false) ");
  return text.empty() ? "nothing" : text.substr(0, text.size() - 1);
}

UsbPortTest::UsbPortTest() = default;
UsbPortTest::~UsbPortTest() = default;

void UsbPortTest::SetUp() {
  line_ = std::make_unique<DeviceControl>(environment().control);
  caseLine() = line_.get();
  // Lines down before the port opens: the report waits at the device, and
  // open() lets the host take it.
  ask(isFtdi() ? "PRESET CTS=0 DSR=0 RI=0 DCD=0" : "PRESET DSR=0 RI=0 DCD=0");
  GuestPortTest::SetUp();
  port.SetOnCTSChanged([this](bool s) { events.push_back({Line::CTS, s}); });
  port.SetOnDSRChanged([this](bool s) { events.push_back({Line::DSR, s}); });
  port.SetOnRLSDChanged([this](bool s) { events.push_back({Line::RLSD, s}); });
  port.SetOnRingChanged([this](bool s) { events.push_back({Line::Ring, s}); });
}

void UsbPortTest::TearDown() {
  GuestPortTest::TearDown();
  caseLine() = nullptr;
  line_.reset();
}

void UsbPortTest::open(const LineSetup& line) {
  GuestPortTest::open(line);
  ASSERT_TRUE(port.IsOpen());
  // Asked every 50 ms: the device's Python shares the guest's one CPU with ep0.
  bool drained = false;
  for (int i = 0; i < 200 && !drained; ++i) {
    drained = valueOf(ask("PENDING"), "packets") == "0";
    if (!drained) pumpFor(50ms);
  }
  ASSERT_TRUE(drained) << "the device still holds packets for the host";
  pumpFor(300ms);
  forget();
}

void UsbPortTest::forget() {
  events.clear();
  received.clear();
  errors = 0;
}

}  // namespace usb_test
