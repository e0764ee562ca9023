// The component on the kernel's USB serial drivers, facing the test device
// that with_device.sh plugs into the guest's dummy_hcd. It opens the guest's
// ports, so it refuses to run anywhere but in the test guest.
#include <gtest/gtest.h>

#include "guest_guard.h"

int main(int argc, char** argv) {
  requireTestGuest();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
