// A port that this program holds, met by a second Open and by EnumPorts: both
// leave it to its owner (not listed, "busy"), and leave its modem lines as
// the owner set them. The same Open from another process: refused as busy; an
// ordinary user's leaves the owner's lines alone, root's raises them. And
// EnumPorts on the guest's real ports.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "guest_port.h"
#include "second_opener.h"
#include "uart_fixture.h"

namespace uart_test {
namespace {

using HeldPort = UartPortTest;

// The port's name as EnumPorts lists it: COMn for a 16550, else the path.
std::string enumeratedName() {
  const std::string& path = environment().port;
  if (path.starts_with("/dev/ttyS")) return "COM" + std::to_string(std::stoi(path.substr(9)) + 1);
  return path;
}

bool listed(const std::vector<std::string>& ports, const std::string& name) {
  return std::find(ports.begin(), ports.end(), name) != ports.end();
}

void expectLinesLow(int fd, const char* after) {
  const auto bits = modemBits(fd);
  ASSERT_TRUE(bits.has_value());
  EXPECT_FALSE(*bits & TIOCM_DTR) << "DTR raised after " << after;
  EXPECT_FALSE(*bits & TIOCM_RTS) << "RTS raised after " << after;
}

TEST_F(HeldPort, SecondOpenIsBusyAndLeavesTheOwnersLines) {
  open({});
  const int fd = portDescriptor();
  expectLinesLow(fd, "Open");

  TComPort second;
  second.SetPort(environment().port);
  try {
    second.Open();
    ADD_FAILURE() << "a second Open of a held port succeeded";
  } catch (const EComError& e) {
    EXPECT_NE(std::string(e.what()).find("Device or resource busy"), std::string::npos) << e.what();
  }
  expectLinesLow(fd, "a second Open");
}

// The guest's device nodes are root's alone; a Debian system gives serial
// ports to the dialout group, and that is how an ordinary user reaches them.
bool giveToDialout(const std::string& path) {
  const group* dialout = getgrnam("dialout");
  return dialout != nullptr && chown(path.c_str(), 0, dialout->gr_gid) == 0 && chmod(path.c_str(), 0660) == 0;
}

// An ordinary user's open stops at the owner's TIOCEXCL, before the driver
// opens anything. Root passes TIOCEXCL: the driver's open raises DTR and RTS
// before the component's flock refuses the port, and they stay raised.
TEST_F(HeldPort, OpenFromAnotherProcessIsBusyAndOnlyRootsRaisesTheOwnersLines) {
  ASSERT_TRUE(giveToDialout(environment().port));
  open({});
  const int fd = portDescriptor();
  expectLinesLow(fd, "Open");

  EXPECT_EQ(runSecondOpener(environment().port, "nobody"), static_cast<int>(SecondOpen::Busy))
      << "an ordinary user's process (nobody, in dialout)";
  expectLinesLow(fd, "an ordinary user's Open in another process");

  EXPECT_EQ(runSecondOpener(environment().port, ""), static_cast<int>(SecondOpen::Busy)) << "root's process";
  const auto bits = modemBits(fd);
  ASSERT_TRUE(bits.has_value());
  EXPECT_TRUE(*bits & TIOCM_DTR) << "root's Open in another process left DTR low";
  EXPECT_TRUE(*bits & TIOCM_RTS) << "root's Open in another process left RTS low";
}

TEST_F(HeldPort, EnumPortsLeavesItOutAndLeavesTheOwnersLines) {
  open({});
  const int fd = portDescriptor();
  std::vector<std::string> ports;
  EnumPorts(&ports);
  EXPECT_FALSE(listed(ports, enumeratedName())) << enumeratedName() << " is held, yet listed";
  expectLinesLow(fd, "EnumPorts");
}

TEST(EnumPortsInGuest, ListsTheFreePortAndNeverTheConsole) {
  std::vector<std::string> ports;
  EnumPorts(&ports);
  std::string all;
  for (const auto& name : ports) all += name + " ";
  std::printf("[ enum     ] %s: EnumPorts lists %s\n", environment().driver.c_str(), all.c_str());
  std::fflush(stdout);
  EXPECT_TRUE(listed(ports, enumeratedName())) << all;
  EXPECT_FALSE(listed(ports, "COM1")) << "the guest's console, /dev/ttyS0";
}

}  // namespace
}  // namespace uart_test
