// A child made by fork() while a port is open: the reader thread stayed in
// the parent. The child's Close, and its exit with the component still open,
// end at once, and leave the parent's port as it was: open, exclusive, its
// output and its reader untouched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "com_port.h"
#include "pty_pair.h"
#include "test_pump.h"

namespace {

using namespace std::chrono_literals;
using serial_test::pumpUntil;

// What the child reports through its pipe before it ends.
constexpr char kClosed = 'c';

// The child's exit ends here, once the component below has been destroyed
// (objects are destroyed in the reverse order of their making): what would
// come after it is no business of this test, and LeakSanitizer's check at
// exit hangs in a child forked from a process with threads.
struct ChildEndsAfterTheComponent {
  ~ChildEndsAfterTheComponent() {
    if (getpid() != parent) _exit(0);
  }
  pid_t parent = getpid();
} childEnd;

// Made before the fork, still open when the child exits.
std::optional<TComPort> openAtExit;

enum class ChildEnd { CloseThenExit, ExitWithPortOpen };

class ForkedChildTest : public ::testing::TestWithParam<ChildEnd> {
 protected:
  void SetUp() override {
    serial_test::installPumpWake();
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    openAtExit.emplace();
    port = &*openAtExit;
    port->SetPort(line.slavePath());
    port->SetReceiveMode(rmRAW);
    port->SetReceiveCallBack([this](const std::string& data) { received += data; });
    port->SetOnPortClose([this](TObject*) {
      // In the child only: the parent's port stays open until TearDown.
      [[maybe_unused]] auto n = write(report[1], &kClosed, 1);
    });
    port->Open();
  }
  void TearDown() override {
    openAtExit.reset();
    close(report[0]);
    close(report[1]);
  }

  // Runs the child's end; whether it ended within bound, and what it reported.
  bool forkAndWait(ChildEnd end, std::string& reported, int& status) {
    const pid_t child = fork();
    if (child == 0) {
      if (end == ChildEnd::CloseThenExit) {
        port->Close();
        _exit(port->IsOpen() ? 2 : 0);
      }
      std::exit(0);  // the static destructors close the component
    }
    close(report[1]);
    report[1] = -1;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return false;
      }
      std::this_thread::sleep_for(5ms);
    }
    char c = 0;
    while (read(report[0], &c, 1) == 1) reported += c;
    return true;
  }

  tavlo::pty::PtyPair line;
  int report[2] = {-1, -1};
  TComPort* port = nullptr;
  std::string received;
};

TEST_P(ForkedChildTest, ChildEndsAtOnceAndTheParentsPortIsUntouched) {
  // Still in the pseudo-terminal when the child closes: a flush from the
  // child would drop them.
  port->Send("sent before");
  std::string reported;
  int status = 0;
  ASSERT_TRUE(forkAndWait(GetParam(), reported, status)) << "the child was still running after 5 s";
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended with signal " << WTERMSIG(status);
  if (GetParam() == ChildEnd::CloseThenExit) {
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_EQ(reported, std::string(1, kClosed)) << "OnPortClose fired in the child";

  EXPECT_TRUE(port->IsOpen());
  EXPECT_EQ(line.readExactly(11, 2s), "sent before");
  // Opened by somebody else, the port is still marked exclusive.
  const int other = ::open(line.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(other, 0);
  int exclusive = 0;
  EXPECT_EQ(ioctl(other, TIOCGEXCL, &exclusive), 0);
  close(other);
  EXPECT_EQ(exclusive, 1);
  // The parent's reader still delivers.
  ASSERT_TRUE(line.writeAll("after"));
  EXPECT_TRUE(pumpUntil([&] { return received == "after"; })) << "received: " << received;
}

INSTANTIATE_TEST_SUITE_P(Ends, ForkedChildTest, ::testing::Values(ChildEnd::CloseThenExit, ChildEnd::ExitWithPortOpen),
                         [](const auto& info) {
                           return info.param == ChildEnd::CloseThenExit ? "Close" : "exit_with_the_port_open";
                         });

}  // namespace
