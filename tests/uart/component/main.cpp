// The component's tests on the guest's real serial drivers. They open the
// guest's ports, so the program refuses to run anywhere but in the test guest.
// Its status says more than GoogleTest's own (gtest_status.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "gtest_status.h"
#include "guest_guard.h"
#include "second_opener.h"
#include "uart_fixture.h"

int main(int argc, char** argv) {
  requireTestGuest();
  // The child that held_port_test.cpp starts: another process opening the port.
  if (argc == 3 && std::strcmp(argv[1], uart_test::kSecondOpenerFlag) == 0)
    return uart_test::openAsSecondProcess(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  try {
    uart_test::environment();  // the wire, and the driver bound to the port
  } catch (const std::exception& e) {
    std::printf("FAILED: %s\n", e.what());
    return 1;
  }
  return uart_test::statusForCtest(RUN_ALL_TESTS());
}
