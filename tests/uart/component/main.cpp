// The component's tests on the guest's real serial drivers. They open the
// guest's ports, so the program refuses to run anywhere but in the test guest.
#include <gtest/gtest.h>

#include "guest_guard.h"

int main(int argc, char** argv) {
  requireTestGuest();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
