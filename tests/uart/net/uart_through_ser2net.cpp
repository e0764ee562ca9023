#include "uart_through_ser2net.h"

#include <cstdio>

namespace net_guest {

void UartThroughSer2net::SetUp() {
  // No CLOCAL: the 16550's lines do not change here.
  server.emplace(Ser2netSetup{uart_test::environment().port, serverLine(), false});
  UartPortTest::SetUp();
}

void UartThroughSer2net::TearDown() {
  UartPortTest::TearDown();
  if (HasFailure() && server) std::printf("[ ser2net  ] printed:\n%s\n", server->log().c_str());
  server.reset();
}

}  // namespace net_guest
