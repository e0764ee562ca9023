// A child made by fork() while a port is open: the reader thread stayed in
// the parent. The child's Close, and its exit with the component still open,
// end at once and fire OnPortClose there; the child writes nothing to the
// port; the parent's port stays as it was: open, exclusive, its output and
// its reader untouched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "com_port.h"
#include "pty_pair.h"
#include "support/forked_child.h"
#include "test_pump.h"

namespace {

using namespace std::chrono_literals;
using serial_test::ChildNotes;
using serial_test::pumpUntil;

constexpr char kClosed = 'c';

enum class ChildEnd { CloseThenExit, ExitWithPortOpen };

class ForkedChildTest : public ::testing::TestWithParam<ChildEnd> {
 protected:
  void SetUp() override {
    serial_test::installPumpWake();
    port = &serial_test::componentForChildExit().emplace();
    port->SetPort(line.slavePath());
    port->SetReceiveMode(rmRAW);
    port->SetReceiveCallBack([this](const std::string& data) { received += data; });
    port->SetOnPortClose([this](TObject*) { notes.note(kClosed); });  // in the child only
    port->Open();
  }
  void TearDown() override { serial_test::componentForChildExit().reset(); }

  tavlo::pty::PtyPair line;
  ChildNotes notes;
  TComPort* port = nullptr;
  std::string received;
};

// Whether the port is marked exclusive, as another program finds it: without
// CAP_SYS_ADMIN its open fails with EBUSY; with it, TIOCGEXCL tells.
bool markedExclusive(const std::string& path, std::string& why) {
  const int other = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (other < 0) {
    why = std::string("another open failed: ") + std::strerror(errno);
    return errno == EBUSY;
  }
  int exclusive = 0;
  const bool asked = ioctl(other, TIOCGEXCL, &exclusive) == 0;
  close(other);
  why = asked ? "TIOCGEXCL gave " + std::to_string(exclusive) : "TIOCGEXCL failed";
  return asked && exclusive == 1;
}

TEST_P(ForkedChildTest, ChildEndsAtOnceWritesNothingAndTheParentsPortIsUntouched) {
  // Still in the pseudo-terminal when the child closes: a flush from the
  // child would drop them.
  port->Send("sent before");
  const pid_t child = fork();
  if (child == 0) {
    port->Send("from the child");
    if (GetParam() == ChildEnd::CloseThenExit) {
      port->Close();
      _exit(port->IsOpen() ? 2 : 0);
    }
    std::exit(0);  // the static destructors close the component
  }
  const auto outcome = notes.await(child);
  EXPECT_TRUE(outcome.exitedWith(0)) << "the child " << outcome.describe();
  EXPECT_EQ(outcome.notes, std::string(1, kClosed))
      << "OnPortClose did not fire exactly once in the child (one 'c' per call)";

  EXPECT_TRUE(port->IsOpen());
  EXPECT_EQ(line.readExactly(11, 2s), "sent before");
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(line.readAvailable(), "") << "the child wrote to the parent's port";
  std::string why;
  EXPECT_TRUE(markedExclusive(line.slavePath(), why)) << why;
  // The parent's reader still delivers.
  ASSERT_TRUE(line.writeAll("after"));
  EXPECT_TRUE(pumpUntil([&] { return received == "after"; })) << "received: " << received;
}

INSTANTIATE_TEST_SUITE_P(Ends, ForkedChildTest, ::testing::Values(ChildEnd::CloseThenExit, ChildEnd::ExitWithPortOpen),
                         [](const auto& info) {
                           return info.param == ChildEnd::CloseThenExit ? "Close" : "exit_with_the_port_open";
                         });

}  // namespace
