// A reader whose thread cannot start: Open fails like a port that cannot be
// opened, the component stays closed, and nothing waits for a thread that
// never ran.
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

#include "com_port_fixture.h"
#include "support/hang_guard.h"
#include "threading/thread.h"

namespace {

using serial_test::FakePortTest;
using serial_test::HangGuard;

// What the start throws, and the error whose text the message then ends with.
struct StartFailure {
  const char* name;
  void (*fail)();
  int error;
};

class ReaderStartFailureTest : public FakePortTest, public ::testing::WithParamInterface<StartFailure> {
 protected:
  void TearDown() override {
    platform::setThreadLauncher(nullptr);
    HangGuard guard("destroying the component");  // a reader that never ran is never waited for
    FakePortTest::TearDown();
  }
};

TEST_P(ReaderStartFailureTest, OpenRaisesSystemTextAndLeavesComponentClosed) {
  const int error = GetParam().error;
  platform::setThreadLauncher([fail = GetParam().fail](std::function<void()>) { fail(); });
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

template <int Error>
void systemError() {
  throw std::system_error(Error, std::generic_category(), "thread");
}

void outOfMemory() { throw std::bad_alloc(); }

INSTANTIATE_TEST_SUITE_P(Errors, ReaderStartFailureTest,
                         ::testing::Values(StartFailure{"EAGAIN", systemError<EAGAIN>, EAGAIN},
                                           StartFailure{"ENOMEM", systemError<ENOMEM>, ENOMEM},
                                           // No memory for the thread's own state: the system's text for ENOMEM.
                                           StartFailure{"bad_alloc", outOfMemory, ENOMEM}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
