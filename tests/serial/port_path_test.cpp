// Port names to device paths. Mapping only: nothing here opens a device.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "posix/port_path.h"
#include "pty_pair.h"

namespace {

struct PathCase {
  std::string name;
  std::optional<std::string> path;
};

class DevicePathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(DevicePathTest, MapsName) { EXPECT_EQ(platform::devicePathForPort(GetParam().name), GetParam().path); }

INSTANTIATE_TEST_SUITE_P(
    Names, DevicePathTest,
    ::testing::Values(PathCase{"COM1", "/dev/ttyS0"}, PathCase{"COM9", "/dev/ttyS8"}, PathCase{"COM10", "/dev/ttyS9"},
                      PathCase{"\\\\.\\COM1", "/dev/ttyS0"}, PathCase{"\\\\.\\COM10", "/dev/ttyS9"},
                      PathCase{"\\\\.\\COM256", "/dev/ttyS255"}, PathCase{"/dev/pts/3", "/dev/pts/3"},
                      PathCase{"/dev/ttyUSB0", "/dev/ttyUSB0"}, PathCase{"COM0", std::nullopt},
                      PathCase{"\\\\.\\COM0", std::nullopt}, PathCase{"COMx", std::nullopt},
                      PathCase{"COM", std::nullopt}, PathCase{"", std::nullopt}, PathCase{"COM1 ", std::nullopt},
                      PathCase{"COM+1", std::nullopt}, PathCase{"COM-1", std::nullopt}, PathCase{"LPT1", std::nullopt},
                      PathCase{"dev/ttyS0", std::nullopt}, PathCase{"\\\\.\\", std::nullopt}));

// Decided with stat() alone, so asking about the console is safe.
TEST(SystemConsoleTest, ConsoleIsRecognisedAndPseudoTerminalIsNot) {
  tavlo::pty::PtyPair pty;
  EXPECT_FALSE(platform::isSystemConsole(pty.slavePath()));
  EXPECT_FALSE(platform::isSystemConsole("/no/such/device"));
  EXPECT_FALSE(platform::isSystemConsole("/dev/null"));
  EXPECT_TRUE(platform::isSystemConsole("/dev/console"));
}

}  // namespace
