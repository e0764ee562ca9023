// The component on a pseudo-terminal pair, the test playing the device on
// the master side: real opens, real bytes, real hang-ups.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "com_port.h"
#include "pty_pair.h"
#include "support/line_settings_readback.h"
#include "support/process_cpu_time.h"
#include "test_pump.h"
#include "threading/main_thread.h"

namespace {

using namespace std::chrono_literals;
using serial_test::pumpUntil;

// Bytes whose every position is checkable: a counter, so a lost or swapped
// byte shows where it happened.
std::string counterPattern(std::size_t size, std::size_t start = 0) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((start + i) * 7 % 251);
  return s;
}

class PtyPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    serial_test::installPumpWake();
    pty = std::make_unique<tavlo::pty::PtyPair>();
    port = std::make_unique<TComPort>();
    port->SetPort(pty->slavePath());
    port->SetReceiveMode(rmRAW);
    port->SetReceiveCallBack([this](const std::string& data) {
      got += data;
      ++chunks;
    });
    port->SetOnPortClose([this](TObject*) { ++closes; });
  }
  void TearDown() override { port.reset(); }

  // Device to component and back, through the open port.
  void exchange(const std::string& toPort, const std::string& toDevice) {
    got.clear();
    ASSERT_TRUE(pty->writeAll(toPort));
    ASSERT_TRUE(pumpUntil([&] { return got.size() >= toPort.size(); }));
    EXPECT_EQ(got, toPort);
    port->Send(toDevice);
    EXPECT_EQ(pty->readExactly(toDevice.size()), toDevice);
  }

  std::unique_ptr<tavlo::pty::PtyPair> pty;
  std::unique_ptr<TComPort> port;
  std::string got;
  int chunks = 0;
  int closes = 0;
};

TEST_F(PtyPortTest, OpenExchangeCloseReopen) {
  port->Open();
  ASSERT_TRUE(port->IsOpen());
  // Raw line, with VMIN 1 so that a read of 0 can only mean a hang-up.
  const auto settings = serial_test::readLineSettings(pty->slave());
  ASSERT_TRUE(settings);
  EXPECT_TRUE(settings->rawInput);
  EXPECT_EQ(settings->vmin, 1);
  EXPECT_FALSE(settings->hardwareFlow);

  exchange("ping", "pong");
  port->Close();
  EXPECT_FALSE(port->IsOpen());
  EXPECT_EQ(closes, 1);
  port->Open();
  exchange(std::string("\0\r\n\xff", 4), std::string("\x13\x11\0", 3));  // binary, no flow control
}

// Bytes that waited before the port was opened are purged at creation.
TEST_F(PtyPortTest, OpenDiscardsBytesWaitingBefore) {
  ASSERT_TRUE(pty->writeAll("stale"));
  int waiting = 0;
  ASSERT_TRUE(pumpUntil([&] { return ioctl(pty->slave(), FIONREAD, &waiting) == 0 && waiting == 5; }));
  port->Open();
  exchange("fresh", "ok");
}

struct OpenFailureCase {
  const char* name;
  const char* path;
  const char* text;
};

class PtyOpenFailureTest : public PtyPortTest, public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(PtyOpenFailureTest, RaisesExactMessageAndSendsNothing) {
  port->SetPort(GetParam().path);
  try {
    port->Open();
    FAIL() << "Open did not raise";
  } catch (const EComError& e) {
    EXPECT_EQ(e.what(), std::string("TCOMPORT : cannot open ") + GetParam().path + "\r" + GetParam().text);
  }
  EXPECT_FALSE(port->IsOpen());
  port->Send("x");
  port->Close();
  EXPECT_EQ(closes, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PtyOpenFailureTest,
    ::testing::Values(OpenFailureCase{"Missing", "/nonexistent-tavlo/tty0", "No such file or directory"},
                      OpenFailureCase{"NotATerminal", "/dev/null", "Inappropriate ioctl for device"},
                      OpenFailureCase{"NotAPortName", "ttyX", "No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PtyPortTest, SecondOpenOfSamePortFailsBusyUntilFirstCloses) {
  port->Open();
  TComPort second;
  second.SetPort(pty->slavePath());
  try {
    second.Open();
    FAIL() << "second Open did not raise";
  } catch (const EComError& e) {
    EXPECT_EQ(e.what(), "TCOMPORT : cannot open " + pty->slavePath() + "\rDevice or resource busy");
  }
  port->Close();
  second.Open();
  EXPECT_TRUE(second.IsOpen());
}

// A tty raises DTR and RTS at every open, also when it is open already, before
// any lock can refuse the opener: a second Open of a held port must not open
// the device at all, or the owner's lines change. A pty has no lines, so the
// opens themselves are watched.
TEST_F(PtyPortTest, SecondOpenOfHeldPortDoesNotOpenTheDevice) {
  port->Open();
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, pty->slavePath().c_str(), IN_OPEN), 0);
  TComPort second;
  second.SetPort(pty->slavePath());
  EXPECT_THROW(second.Open(), EComError);
  char events[256];
  EXPECT_LT(read(watch, events, sizeof events), 0) << "the held port was opened again";
  // Given back with the first opening: the next Open opens it.
  port->Close();
  second.Open();
  EXPECT_GT(read(watch, events, sizeof events), 0);
  close(watch);
}

// Far more than the pty takes without a reader: the rest waits in the write
// queue and leaves, in call order, as the device reads.
TEST_F(PtyPortTest, ManySendsReachSlowDeviceCompleteAndInOrder) {
  port->Open();
  std::string expected;
  for (std::size_t i = 0; i < 1500; ++i) {
    const std::string piece = counterPattern(i * 37 % 3003 + 1, expected.size());
    expected += piece;
    port->Send(piece);
  }
  // The device starts reading only now.
  const std::string arrived = pty->readExactly(expected.size(), 60s);
  ASSERT_EQ(arrived.size(), expected.size());
  EXPECT_TRUE(arrived == expected) << "bytes reordered or corrupted";
}

// Sends while the device reads at the same time: whenever the write queue
// runs empty and fills again, the reader must learn of it, or the bytes kept
// would wait for an unrelated event.
TEST_F(PtyPortTest, SendsWhileDeviceReadsAllArrive) {
  port->Open();
  std::string expected;
  for (std::size_t i = 0; i < 3000; ++i) expected += counterPattern(i * 101 % 4001 + 1, expected.size());
  std::string arrived;
  std::thread device([&] { arrived = pty->readExactly(expected.size(), 60s); });
  std::size_t at = 0;
  for (std::size_t i = 0; i < 3000; ++i) {
    const std::size_t size = i * 101 % 4001 + 1;
    port->Send(expected.substr(at, size));
    at += size;
  }
  device.join();
  ASSERT_EQ(arrived.size(), expected.size());
  EXPECT_TRUE(arrived == expected) << "bytes reordered or corrupted";
}

// Everything that arrives at fd until it has been quiet for `quiet`.
std::string readUntilQuiet(int fd, std::chrono::milliseconds quiet) {
  std::string all;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, static_cast<int>(quiet.count())) == 1) {
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    all.append(chunk, static_cast<std::size_t>(n));
  }
  return all;
}

// Output still on its way at Close is abandoned, the kernel's buffer as well
// as the component's own queue: a real port's close would otherwise wait for
// it to drain. What the device's side has already taken in is received, as
// bytes already on the wire would be: a pseudo-terminal's line discipline
// holds at most 4 KiB of it, while the kernel's buffer before it holds
// several times that and refills it, a little later, as the device reads.
// So the device reads until nothing has come for a while. The next opening
// sends only its own bytes.
TEST_F(PtyPortTest, CloseDropsOutputNotYetSent) {
  constexpr std::size_t kTakenByTheDevice = 4096;
  port->Open();
  port->Send(counterPattern(1 << 20));  // far more than the pty takes while nobody reads
  port->Close();
  EXPECT_LE(readUntilQuiet(pty->master(), 500ms).size(), kTakenByTheDevice);
  port->Open();
  port->Send("next");
  EXPECT_EQ(pty->readExactly(4), "next");
}

TEST_F(PtyPortTest, SendOnClosedPortWritesNothing) {
  port->Send("x");
  port->Open();
  port->Close();
  port->Send("y");
  port->Open();
  port->Send("z");
  // Had either closed Send written, its byte would come first.
  EXPECT_EQ(pty->readExactly(1), "z");
}

// Every byte value, and runs that look like the marks the tty adds to its
// input (ff ff, ff 00 00, ff 00 c), arrive exactly as the device sent them.
TEST_F(PtyPortTest, EveryByteValueArrivesAsSent) {
  port->Open();
  std::string stream;
  for (int round = 0; round < 64; ++round) {
    for (int c = 0; c < 256; ++c) stream += static_cast<char>((c + round * 37) % 256);
    stream += std::string(
        "\xff\xff\xff\x00\x00\xff\x00"
        "A\xff",
        9);
  }
  std::atomic<bool> written{false};
  std::thread device([&] { written = pty->writeAll(stream); });
  const bool complete = pumpUntil([&] { return got.size() >= stream.size(); });
  device.join();
  ASSERT_TRUE(written.load());
  ASSERT_TRUE(complete) << "got " << got.size() << " bytes of " << stream.size();
  EXPECT_TRUE(got == stream) << "bytes changed on the way";
}

TEST_F(PtyPortTest, StreamFromDeviceArrivesCompleteAndInOrder) {
  port->Open();
  const std::string stream = counterPattern(256 * 1024);
  std::atomic<bool> written{false};
  std::thread device([&] { written = pty->writeAll(stream, 60s); });
  const bool complete = pumpUntil([&] { return got.size() >= stream.size(); }, 60s);
  device.join();
  ASSERT_TRUE(written.load());
  ASSERT_TRUE(complete) << got.size() << " of " << stream.size();
  EXPECT_TRUE(got == stream) << "bytes reordered or corrupted";
  EXPECT_GT(chunks, 0);
}

// However the pty splits them, two messages written at once come out as two
// messages, both without waiting for a further event.
TEST_F(PtyPortTest, TerminatorModeDeliversBothMessagesOfOneWrite) {
  std::vector<std::string> messages;
  port->SetReceiveMode(rmTERM);
  port->SetReceiveCallBack([&](const std::string& m) { messages.push_back(m); });
  port->Open();
  ASSERT_TRUE(pty->writeAll("A\r\nB\r\n"));
  ASSERT_TRUE(pumpUntil([&] { return messages.size() >= 2; }));
  EXPECT_EQ(messages, (std::vector<std::string>{"A\r\n", "B\r\n"}));
}

// The device goes away: the component ends up closed without spinning,
// reports OnPortClose once, and opens the next device.
TEST_F(PtyPortTest, HangUpClosesComponentWithoutSpinningAndReopenWorks) {
  port->Open();
  exchange("a", "b");
  const auto cpuBefore = serial_test::processCpuTime();
  const auto wallBefore = std::chrono::steady_clock::now();
  pty->hangUp();
  ASSERT_TRUE(pumpUntil([&] { return closes == 1; }));
  EXPECT_FALSE(port->IsOpen());
  port->Send("nowhere");
  // A reader left polling a hung-up descriptor would burn a whole core here.
  std::this_thread::sleep_until(wallBefore + 300ms);
  const auto cpu = serial_test::processCpuTime() - cpuBefore;
  EXPECT_LT(cpu, 150ms) << "CPU time after hang-up: "
                        << std::chrono::duration_cast<std::chrono::milliseconds>(cpu).count() << " ms";
  platform::checkSynchronize();
  port->Close();
  EXPECT_EQ(closes, 1);

  pty = std::make_unique<tavlo::pty::PtyPair>();
  port->SetPort(pty->slavePath());
  port->Open();
  exchange("again", "fine");
}

TEST_F(PtyPortTest, HandlerThatThrowsClosesComponentAndPortOpensAgain) {
  bool thrown = false;
  port->SetReceiveCallBack([&](const std::string& data) {
    if (!thrown) {
      thrown = true;
      throw std::runtime_error("handler failed");
    }
    got += data;
  });
  port->Open();
  ASSERT_TRUE(pty->writeAll("boom"));
  ASSERT_TRUE(pumpUntil([&] { return closes == 1; }));
  EXPECT_FALSE(port->IsOpen());
  // The port itself was released: the same device opens again.
  port->Open();
  exchange("after", "ok");
}

TEST_F(PtyPortTest, DestroyingOpenComponentReleasesPort) {
  port->Open();
  port.reset();
  EXPECT_EQ(closes, 1);
  TComPort next;
  next.SetPort(pty->slavePath());
  EXPECT_NO_THROW(next.Open());
}

TEST_F(PtyPortTest, CloseRightAfterOpenNeverHangs) {
  for (int i = 0; i < 200; ++i) {
    port->Open();
    port->Close();
  }
  EXPECT_EQ(closes, 200);
  port->Open();
  exchange("still", "works");
}

// Close while the device is still sending: hand-overs under way are served
// with the notifications removed, and Close returns.
TEST_F(PtyPortTest, CloseWhileDeviceSendsReturns) {
  for (int round = 0; round < 20; ++round) {
    port->Open();
    got.clear();
    ASSERT_TRUE(pty->writeAll(counterPattern(2000)));
    ASSERT_TRUE(pumpUntil([&] { return !got.empty(); }));
    port->Close();
    const std::size_t atClose = got.size();
    platform::checkSynchronize();
    EXPECT_EQ(got.size(), atClose);
  }
}

}  // namespace
