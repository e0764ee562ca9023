// A process out of file descriptors: Open fails like any port that cannot be
// opened (EComError with the system's text), whichever descriptor it could
// not get, and gives back every descriptor and the port's lock it took. An
// open port holds two, which Close gives back.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "com_port.h"
#include "pty_pair.h"
#include "support/fake_serial.h"
#include "test_pump.h"

namespace {

// Lowers the soft descriptor limit so that the process can make exactly
// `spare` more descriptors; restores it when it goes.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(int spare) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    // The lowest free numbers, in order: a new descriptor always takes the
    // lowest, so a limit at the (spare+1)-th lets exactly `spare` through.
    std::vector<int> free;
    for (int i = 0; i <= spare; ++i) free.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
    for (int fd : free) close(fd);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(free.back());
    ok_ = free.back() >= 0 && setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

int openDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

const std::string kNoDescriptor = std::strerror(EMFILE);

// UBSan checks an object's dynamic type through a pipe each time its small
// cache misses; with no descriptor left it reports a false fault.
#ifdef TAVLO_TESTS_UNDER_UBSAN
#define SKIP_UNDER_UBSAN() GTEST_SKIP() << "UBSan needs descriptors for its own checks"
#else
#define SKIP_UNDER_UBSAN() (void)0
#endif

TEST(ComPortNoDescriptorTest, EveryDescriptorOpenCannotGetFailsAsEComErrorAndGivesAllBack) {
  SKIP_UNDER_UBSAN();
  serial_test::installPumpWake();
  tavlo::pty::PtyPair pty;
  TComPort port;
  port.SetPort(pty.slavePath());
  int opens = 0;
  port.SetOnPortOpen([&](TObject*) { ++opens; });
  const int before = openDescriptors();

  int spare = 0;
  for (; spare < 16; ++spare) {
    {
      DescriptorLimit limit(spare);
      ASSERT_TRUE(limit.ok());
      try {
        port.Open();
        break;
      } catch (const EComError& e) {
        EXPECT_EQ(e.what(), "TCOMPORT : cannot open " + pty.slavePath() + "\r" + kNoDescriptor) << spare << " spare";
      }
    }
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(openDescriptors(), before) << spare << " spare";
  }
  // Nothing to spare fails; a few are enough.
  EXPECT_GT(spare, 0);
  ASSERT_TRUE(port.IsOpen());
  EXPECT_EQ(opens, 1);
  // An open port on a pseudo-terminal holds two: the tty, and its reader's
  // one event for the stop and the wake-ups.
  EXPECT_EQ(openDescriptors(), before + 2);

  // The failed attempts left the port unlocked, and the one that worked holds it.
  TComPort other;
  other.SetPort(pty.slavePath());
  EXPECT_THROW(other.Open(), EComError);
  port.Close();
  EXPECT_EQ(openDescriptors(), before);
  other.Open();
  EXPECT_TRUE(other.IsOpen());
}

// The reader's own stop event is made before the port is opened: without a
// descriptor for it the device is not even touched.
TEST(ComPortNoDescriptorTest, NoDescriptorForTheStopEventLeavesThePortUntouched) {
  SKIP_UNDER_UBSAN();
  serial_test::installPumpWake();
  serial_test::FakeSerial fake;  // opening a fake port takes no descriptor
  fake.addPort("COM1");
  auto port = std::make_unique<TComPort>();
  port->SetPort("COM1");
  {
    DescriptorLimit limit(0);
    ASSERT_TRUE(limit.ok());
    try {
      port->Open();
      FAIL() << "Open did not raise";
    } catch (const EComError& e) {
      EXPECT_EQ(e.what(), "TCOMPORT : cannot open COM1\r" + kNoDescriptor);
    }
  }
  EXPECT_FALSE(port->IsOpen());
  EXPECT_TRUE(fake.calls().empty());
  port->Open();
  EXPECT_TRUE(port->IsOpen());
  port.reset();
  EXPECT_FALSE(fake.anyPortOpen());
}

}  // namespace
