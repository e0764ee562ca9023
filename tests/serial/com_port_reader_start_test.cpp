// A reader whose thread cannot start: Open fails like a port that cannot be
// opened, the component stays closed, and nothing waits for a thread that
// never ran.
#include <cerrno>
#include <cstring>
#include <system_error>

#include "com_port_fixture.h"
#include "support/hang_guard.h"
#include "threading/thread.h"

namespace {

using serial_test::FakePortTest;
using serial_test::HangGuard;

class ReaderStartFailureTest : public FakePortTest, public ::testing::WithParamInterface<int> {
 protected:
  void TearDown() override {
    platform::setThreadLauncher(nullptr);
    FakePortTest::TearDown();
  }
};

TEST_P(ReaderStartFailureTest, OpenRaisesSystemTextAndLeavesComponentClosed) {
  const int error = GetParam();
  platform::setThreadLauncher(
      [error](std::function<void()>) { throw std::system_error(error, std::generic_category(), "thread"); });
  try {
    port->Open();
    FAIL() << "Open did not raise";
  } catch (const EComError& e) {
    EXPECT_EQ(e.what(), std::string("TCOMPORT : cannot open COM1\r") + std::strerror(error));
  }
  EXPECT_FALSE(port->IsOpen());
  EXPECT_FALSE(fake.anyPortOpen());  // the prepared port was closed again
  EXPECT_EQ(opens, 0);
  port->Send("x");
  EXPECT_TRUE(fake.written().empty());
  {
    HangGuard guard("Close after a failed start");
    port->Close();
  }
  EXPECT_EQ(closes, 0);

  platform::setThreadLauncher(nullptr);
  port->Open();
  EXPECT_TRUE(port->IsOpen());
  {
    HangGuard guard("destroying after a failed start");
    port.reset();
  }
  EXPECT_EQ(closes, 1);
}

INSTANTIATE_TEST_SUITE_P(Errors, ReaderStartFailureTest, ::testing::Values(EAGAIN, ENOMEM));

}  // namespace
