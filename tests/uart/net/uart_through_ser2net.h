#pragma once
// The component on rfc2217://127.0.0.1:PORT, a ser2net in the guest serving
// the 16550 (/dev/ttyS1) whose far end is the host end (host_end.py).
#include <optional>
#include <string>

#include "guest_ser2net.h"
#include "uart_fixture.h"

namespace net_guest {

class UartThroughSer2net : public uart_test::UartPortTest {
 protected:
  // The line ser2net sets as it opens the device (its configuration's).
  virtual std::string serverLine() const { return "9600n81"; }
  void SetUp() override;
  void TearDown() override;
  const std::string& portPath() const override { return server->portName(); }

  std::optional<GuestSer2net> server;
};

}  // namespace net_guest
