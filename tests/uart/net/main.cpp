// The component through ser2net inside the test guest, ser2net serving one
// of the guest's ports on the guest's own loopback. It opens the guest's
// ports, so it refuses to run anywhere but in the test guest. Its status says
// more than GoogleTest's own (gtest_status.h).
#include <gtest/gtest.h>

#include "gtest_status.h"
#include "guest_guard.h"

int main(int argc, char** argv) {
  requireTestGuest();
  ::testing::InitGoogleTest(&argc, argv);
  return uart_test::statusForCtest(RUN_ALL_TESTS());
}
