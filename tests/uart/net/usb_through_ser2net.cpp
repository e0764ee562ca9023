#include "usb_through_ser2net.h"

#include <cstdio>

namespace net_guest {

using namespace std::chrono_literals;

void UsbThroughSer2net::SetUp() {
  // local (CLOCAL): a DCD drop would otherwise hang the tty up, and ser2net
  // would end the connection. It leaves ser2net's polling of the lines alone.
  server.emplace(Ser2netSetup{usb_test::environment().port, "9600n81", true});
  UsbPortTest::SetUp();
  const auto record = [this](usb_test::Line line) {
    return [this, line](bool status) {
      lastEventAt = Clock::now();
      events.push_back({line, status});
    };
  };
  port.SetOnCTSChanged(record(usb_test::Line::CTS));
  port.SetOnDSRChanged(record(usb_test::Line::DSR));
  port.SetOnRLSDChanged(record(usb_test::Line::RLSD));
  port.SetOnRingChanged(record(usb_test::Line::Ring));
}

void UsbThroughSer2net::TearDown() {
  UsbPortTest::TearDown();
  if (HasFailure() && server) std::printf("[ ser2net  ] printed:\n%s\n", server->log().c_str());
  server.reset();
}

void UsbThroughSer2net::openQuietly() {
  open();
  // ser2net polls the lines once a second.
  pumpFor(1500ms);
  forget();
}

}  // namespace net_guest
