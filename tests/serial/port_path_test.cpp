// Port names to device paths, and the console list that rules some out.
// Nothing here opens a device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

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

struct ConsolesCase {
  const char* name;
  const char* consoles;
  dev_t device;
  bool listed;
};

class ConsolesListTest : public ::testing::TestWithParam<ConsolesCase> {};

TEST_P(ConsolesListTest, FindsDeviceNumber) {
  EXPECT_EQ(platform::consolesListDevice(GetParam().consoles, GetParam().device), GetParam().listed);
}

constexpr const char* kSerialConsole = "ttyS0                -W- (EC p a)    4:64\n";
constexpr const char* kTwoConsoles =
    "tty0                 -WU (E  p  )    4:1\nttyS0                -W- (EC p a)    4:64\n";
// A console without a tty has no device number; the line after it still counts.
constexpr const char* kNoNumberFirst = "netcon0              -W- (E     )\nttyS1                -W- (E  p a)    4:65";

INSTANTIATE_TEST_SUITE_P(
    Lines, ConsolesListTest,
    ::testing::Values(ConsolesCase{"Listed", kSerialConsole, makedev(4, 64), true},
                      ConsolesCase{"OtherMinor", kSerialConsole, makedev(4, 65), false},
                      ConsolesCase{"OtherMajor", kSerialConsole, makedev(5, 64), false},
                      ConsolesCase{"SecondLine", kTwoConsoles, makedev(4, 64), true},
                      ConsolesCase{"FirstLine", kTwoConsoles, makedev(4, 1), true},
                      ConsolesCase{"AfterLineWithoutNumberNoNewline", kNoNumberFirst, makedev(4, 65), true},
                      ConsolesCase{"LongerMinorIsAnother", "ttyS0 -W- (EC p a)    4:640\n", makedev(4, 64), false},
                      ConsolesCase{"LongerMajorIsAnother", "ttyS0 -W- (EC p a)   14:64\n", makedev(4, 64), false},
                      ConsolesCase{"NoNumberIsNoDevice", "ttyX -W- (E p a)    x:y\n", makedev(0, 0), false},
                      ConsolesCase{"Empty", "", makedev(4, 64), false}),
    [](const auto& info) { return std::string(info.param.name); });

// The descriptor of the list is close-on-exec. A FIFO stands in for the list:
// the reading waits on it while the test looks at the descriptor's flags.
TEST(ConsolesFileTest, ReadThroughCloseOnExecDescriptor) {
  using namespace std::chrono_literals;
  std::string dir = (std::filesystem::temp_directory_path() / "tavlo-consoles-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string fifo = dir + "/consoles";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  std::atomic<int> listed{-1};
  std::thread reading([&] { listed = platform::listedAsConsole(makedev(4, 64), fifo) ? 1 : 0; });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // A write end opens only once the reading has the FIFO open.
  int writer = -1;
  while ((writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_GE(writer, 0) << "the list was never opened";
  // Either way the reading must be able to end: read-write never waits.
  if (writer < 0) writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);

  int found = -1;
  while (found < 0 && std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      const int fd = std::atoi(entry.path().filename().c_str());
      std::error_code ec;
      if (fd != writer && std::filesystem::read_symlink(entry.path(), ec) == fifo) found = fd;
    }
    if (found < 0) std::this_thread::sleep_for(1ms);
  }
  // No ASSERT until the reading has ended: it must be joined.
  EXPECT_GE(found, 0) << "no descriptor of the list seen";
  if (found >= 0) {
    const int flags = fcntl(found, F_GETFD);
    EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC)) << "descriptor " << found << " flags " << flags;
  }

  const std::string line = kSerialConsole;
  EXPECT_EQ(write(writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  close(writer);
  reading.join();
  EXPECT_EQ(listed, 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
