// The port reader on the fake serial layer: how it opens and prepares the
// port, what each hand-over passes to the component, and how it stops.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "comm_thread.h"
#include "support/fake_serial.h"
#include "test_pump.h"
#include "threading/main_thread.h"

namespace {

using namespace platform;
using serial_test::FakeSerial;
using serial_test::pumpUntil;
using Strings = std::vector<std::string>;

std::string lineNote(std::uint32_t word, std::uint32_t status) {
  char text[48];
  std::snprintf(text, sizeof text, "line 0x%x 0x%x", word, status);
  return text;
}

// A reader on the fake port "COM1" whose notifications write notes.
class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    serial_test::installPumpWake();
    fake.addPort("COM1");
  }
  void TearDown() override {
    if (reader) stop();
  }

  void create(bool receiveNotify = true) {
    reader = new TCommThread("COM1");
    ASSERT_TRUE(reader->HandleValid());
    if (receiveNotify)
      reader->SetReceiveNotify([this](std::uint32_t n) { notes.push_back("rx " + std::to_string(n)); });
    reader->SetLineEventNotify([this](std::uint32_t w, std::uint32_t s) { notes.push_back(lineNote(w, s)); });
    reader->setEndNotify([this] { ++ends; });
    end = reader->endHandle();
  }
  void start() {
    reader->start();
    started = true;
  }
  void stop() {
    if (!started) {
      delete reader;  // never started: no thread to stop
      reader = nullptr;
      return;
    }
    reader->SetReceiveNotify(nullptr);
    reader->SetLineEventNotify(nullptr);
    reader->setEndNotify(nullptr);
    reader->SignalTerminate();
    reader = nullptr;  // it releases itself
    waitForEnd(end);
  }

  FakeSerial fake;
  TCommThread* reader = nullptr;
  bool started = false;
  ThreadEndHandle end;
  Strings notes;
  int ends = 0;
};

TEST_F(ReaderTest, CreationOpensAndPreparesPortInOrderWithoutRunning) {
  create();
  EXPECT_EQ(fake.calls(), (Strings{"open COM1", "getState", "setupQueues 512 512", "setState 9600 8 2 0 1",
                                   "setEventMask 0x1b9", "purge 0xf", "escape 6", "escape 4"}));
  EXPECT_EQ(fake.armedWaits(), 0);  // suspended: no wait armed yet

  fake.clearCalls();
  reader->SetCommPars(115200, 7, ODDPARITY, snTWO);
  EXPECT_EQ(fake.calls(), (Strings{"getState", "setState 115200 7 1 2 1"}));
  start();
}

TEST_F(ReaderTest, OpenFailureTouchesNothingAndKeepsTheReason) {
  fake.failOpen("COM7", EACCES);
  TCommThread missing("COM2");
  EXPECT_FALSE(missing.HandleValid());
  EXPECT_EQ(missing.lastError(), ENOENT);
  TCommThread refused("COM7");
  EXPECT_FALSE(refused.HandleValid());
  EXPECT_EQ(refused.lastError(), EACCES);
  EXPECT_TRUE(fake.calls().empty());  // no settings, no purge, no DTR/RTS
  EXPECT_EQ(fake.armedWaits(), 0);    // and no thread
}

TEST_F(ReaderTest, ReadCommReadsNothingForZeroAndReportsShortRead) {
  create();
  fake.addInput("hello");
  fake.clearCalls();
  char buffer[8] = {};
  EXPECT_EQ(reader->ReadComm(buffer, 0), 0u);
  EXPECT_TRUE(fake.calls().empty());
  fake.limitReads(2);
  EXPECT_EQ(reader->ReadComm(buffer, 5), 2u);
  EXPECT_EQ(std::string(buffer, 2), "he");
  start();
}

struct HandOverCase {
  const char* name;
  std::uint32_t word;
  std::string waiting;  // bytes in the input queue
  bool receiveNotify;
  Strings notes;
};

class ReaderHandOverTest : public ReaderTest, public ::testing::WithParamInterface<HandOverCase> {};

TEST_P(ReaderHandOverTest, PassesCountThenRemainingWord) {
  const auto& c = GetParam();
  fake.setModemStatus(MS_CTS_ON | MS_DSR_ON);
  create(c.receiveNotify);
  start();
  fake.addInput(c.waiting);
  fake.pushEvent(c.word);
  ASSERT_TRUE(pumpUntil([&] { return fake.handOvers() == 1; }));
  stop();
  EXPECT_EQ(notes, c.notes);
  EXPECT_EQ(fake.handOvers(), 1);
  EXPECT_EQ(ends, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Words, ReaderHandOverTest,
    ::testing::Values(
        HandOverCase{"RxcharAlone", EV_RXCHAR, "abc", true, {"rx 3"}},
        HandOverCase{"RxcharWithEmptyQueue", EV_RXCHAR, "", true, {"rx 0"}},
        HandOverCase{"RxcharAndCtsWithoutReceiveNotify", EV_RXCHAR | EV_CTS, "x", false, {lineNote(EV_CTS, 0x30)}},
        HandOverCase{"RxcharAndCts", EV_RXCHAR | EV_CTS, "xy", true, {"rx 2", lineNote(EV_CTS, 0x30)}},
        HandOverCase{
            "LineEventsOnly", EV_DSR | EV_RING | EV_ERR, "", true, {lineNote(EV_DSR | EV_RING | EV_ERR, 0x30)}},
        HandOverCase{"WordZero", 0, "ab", true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReaderTest, StopAndPortEventTogetherStopsWithoutHandOver) {
  create();
  fake.pushEvent(EV_RXCHAR | EV_CTS);
  reader->SignalTerminate();  // before the first wait: both are set when it comes
  start();
  reader = nullptr;
  waitForEnd(end);
  EXPECT_EQ(fake.handOvers(), 0);
  EXPECT_TRUE(notes.empty());
  const Strings calls = fake.calls();
  ASSERT_GE(calls.size(), 2u);
  // The armed wait is ended by clearing the mask; the port closes on release.
  EXPECT_EQ(Strings(calls.end() - 2, calls.end()), (Strings{"setEventMask 0x0", "close"}));
}

// A stop request right after the start, before the first wait is armed, is
// never lost and the wait for the end returns.
TEST_F(ReaderTest, StopRightAfterStartIsNeverLost) {
  for (int i = 0; i < 200; ++i) {
    create();
    start();
    stop();
    started = false;
    ASSERT_FALSE(fake.anyPortOpen()) << "round " << i;
  }
}

// The port went away: the reader tells the component once and ends, and does
// not keep re-arming a wait that cannot work.
TEST_F(ReaderTest, FailedWaitEndsReaderWithOneEndNotification) {
  create();
  start();
  fake.setWaitsFail(true);
  ASSERT_TRUE(pumpUntil([&] { return end->finished(); }));
  reader = nullptr;
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(fake.armedWaits(), 1);
  EXPECT_FALSE(fake.anyPortOpen());
  EXPECT_TRUE(notes.empty());
}

// An error state that cannot be read gives no count: nothing is passed on,
// and the reader ends.
TEST_F(ReaderTest, UnreadableErrorStatePassesNoCountAndEndsReader) {
  create();
  start();
  fake.setClearErrorFails(true);
  fake.addInput("abc");
  fake.pushEvent(EV_RXCHAR | EV_CTS);
  ASSERT_TRUE(pumpUntil([&] { return end->finished(); }));
  reader = nullptr;
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(fake.anyPortOpen());
}

TEST_F(ReaderTest, NotificationThatThrowsEndsReaderWithoutCrash) {
  create();
  reader->SetReceiveNotify([](std::uint32_t) { throw std::runtime_error("owner failed"); });
  start();
  fake.pushEvent(EV_RXCHAR);
  ASSERT_TRUE(pumpUntil([&] { return end->finished(); }));
  reader = nullptr;
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(fake.anyPortOpen());
}

}  // namespace
