#pragma once
// The component on rfc2217://127.0.0.1:PORT, a ser2net in the guest serving
// the USB test device's port (with_device.sh: /dev/ttyUSB0 on ftdi_sio or
// /dev/ttyACM0 on cdc_acm), with the device's control line for the test.
#include <chrono>
#include <optional>
#include <string>

#include "guest_ser2net.h"
#include "usb_port_fixture.h"

namespace net_guest {

class UsbThroughSer2net : public usb_test::UsbPortTest {
 protected:
  using Clock = std::chrono::steady_clock;

  void SetUp() override;
  void TearDown() override;
  const std::string& portPath() const override { return server->portName(); }

  // Opens the port as UsbPortTest::open does, then lets ser2net's first
  // report of the lines come (it reports every line that is on) and forgets
  // it, so that each case starts from a quiet line.
  void openQuietly();

  std::optional<GuestSer2net> server;
  Clock::time_point lastEventAt{};  // when the latest line event fired
};

}  // namespace net_guest
