// The pseudo-terminal pair every test, the benchmark and the simulator stand
// on: bytes pass unchanged, the line survives a port that closes and reopens,
// a hang-up reaches the port, and every wait gives up at its bound.

#include "pty_pair.h"
#include "retry_on_eintr.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace tavlo::pty {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The port's end: the slave opened by its path, as the component opens it.
class Port {
 public:
  explicit Port(const std::string& path) {
    fd_ = platform::retryOnEintr([&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
  }
  ~Port() { close(); }
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  int fd() const { return fd_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Every byte value, and the ones a cooked line would eat, echo, translate or
// turn into a signal.
std::string everyByte() {
  std::string bytes = "\r\n\x03\x04\x11\x13\x1a\x7f";
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  return bytes;
}

TEST(PtyPair, BytesPassUnchangedBothWaysWithoutEcho) {
  PtyPair pair;
  Port port(pair.slavePath());
  ASSERT_GE(port.fd(), 0);
  const std::string bytes = everyByte();

  ASSERT_TRUE(pair.writeAll(bytes));
  std::string atPort(bytes.size(), '\0');
  ASSERT_TRUE(readExactly(port.fd(), atPort.data(), atPort.size()));
  EXPECT_EQ(atPort, bytes);

  ASSERT_TRUE(writeAll(port.fd(), bytes.data(), bytes.size()));
  EXPECT_EQ(pair.readExactly(bytes.size()), bytes);
  EXPECT_EQ(pair.readAvailable(), "") << "the line echoed or added bytes";
}

// Holding our own slave, a port that closes does not hang up the master (a
// device loop polling it would end, or spin), and the device's bytes written
// while no port is open wait for the next one.
TEST(PtyPair, LineOutlivesAPortThatClosesAndReopens) {
  PtyPair pair;
  {
    Port first(pair.slavePath());  // closes at the end of this block
  }
  pollfd p{pair.master(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 0), 0) << "the master reports events " << p.revents;
  ASSERT_TRUE(pair.writeAll("waited"));
  Port second(pair.slavePath());
  ASSERT_GE(second.fd(), 0);
  char got[6];
  ASSERT_TRUE(readExactly(second.fd(), got, sizeof got));
  EXPECT_EQ(std::string(got, sizeof got), "waited");
}

TEST(PtyPair, HangUpReachesTheOpenPort) {
  PtyPair pair;
  Port port(pair.slavePath());
  ASSERT_GE(port.fd(), 0);
  pair.hangUp();
  pollfd p{port.fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5'000), 1);
  EXPECT_TRUE(p.revents & POLLHUP);
  char byte;
  EXPECT_FALSE(readExactly(port.fd(), &byte, 1, 1s)) << "a read went on after the hang-up";
}

struct BoundCase {
  const char* name;
  // Runs the wait with the bound; returns whether it reported success.
  bool (*wait)(PtyPair& pair, std::chrono::milliseconds bound);
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class WaitBound : public testing::TestWithParam<BoundCase> {};

// Nothing will come (or no one reads): the wait reports failure once the
// bound has passed, not before. (A wait that ignored its bound would hang
// until the test's own time limit.)
TEST_P(WaitBound, GivesUpAtTheBound) {
  PtyPair pair;
  Port port(pair.slavePath());
  ASSERT_GE(port.fd(), 0);
  const auto bound = 200ms;
  const auto start = Clock::now();
  EXPECT_FALSE(GetParam().wait(pair, bound));
  EXPECT_GE(Clock::now() - start, bound);
}

// A test that asked for more than came still sees what did.
TEST(PtyPair, ReadThatGivesUpReturnsWhatCame) {
  PtyPair pair;
  Port port(pair.slavePath());
  ASSERT_GE(port.fd(), 0);
  ASSERT_TRUE(writeAll(port.fd(), "ab", 2));
  const auto start = Clock::now();
  EXPECT_EQ(pair.readExactly(4, 200ms), "ab");
  EXPECT_GE(Clock::now() - start, 200ms);
}

INSTANTIATE_TEST_SUITE_P(Waits, WaitBound,
                         testing::Values(BoundCase{"ReadOfBytesThatNeverCome",
                                                   [](PtyPair& pair, std::chrono::milliseconds bound) {
                                                     EXPECT_TRUE(pair.writeAll("ab"));
                                                     char got[4];
                                                     return readExactly(pair.slave(), got, sizeof got, bound);
                                                   }},
                                         BoundCase{"WriteNoOneReads",
                                                   [](PtyPair& pair, std::chrono::milliseconds bound) {
                                                     const std::string big(1 << 20, 'x');
                                                     return pair.writeAll(big, bound);
                                                   }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavlo::pty
