// What the component delivers, on the fake serial layer where each chunk is
// exactly what the test placed in the input queue.
#include <stdexcept>

#include "com_port_fixture.h"
#include "threading/main_thread.h"

namespace {

using namespace platform;
using serial_test::FakePortTest;
using serial_test::pumpUntil;

class RawReceiveTest : public FakePortTest {
 protected:
  void SetUp() override {
    FakePortTest::SetUp();
    port->SetReceiveMode(rmRAW);
    port->Open();
  }
};

TEST_F(RawReceiveTest, DeliversEachChunkWhole) {
  ASSERT_TRUE(arrive("hello"));
  ASSERT_TRUE(arrive(std::string("\0\xff\r", 3)));
  EXPECT_EQ(received, (Strings{"hello", std::string("\0\xff\r", 3)}));
  EXPECT_TRUE(fake.input().empty());
}

TEST_F(RawReceiveTest, CountOfZeroDeliversEmptyStringWithoutRead) {
  fake.clearCalls();
  ASSERT_TRUE(arrive(""));
  EXPECT_EQ(received, (Strings{""}));
  EXPECT_TRUE(fake.calls().empty());
}

TEST_F(RawReceiveTest, ShortReadDeliversOnlyBytesRead) {
  fake.limitReads(3);
  ASSERT_TRUE(arrive("abcdef"));
  EXPECT_EQ(received, (Strings{"abc"}));
}

TEST_F(RawReceiveTest, WithoutCallbackBytesAreStillTakenFromPort) {
  port->SetReceiveCallBack(nullptr);
  ASSERT_TRUE(arrive("dropped"));
  EXPECT_TRUE(fake.input().empty());
  EXPECT_TRUE(received.empty());
}

class TerminatorReceiveTest : public FakePortTest {
 protected:
  void SetUp() override {
    FakePortTest::SetUp();
    port->SetReceiveMode(rmTERM);
    port->Open();
  }
};

// Two complete messages in one chunk both go out in that notification, in
// order; none waits for a later port event that might never come.
TEST_F(TerminatorReceiveTest, EveryCompleteMessageOfChunkDeliveredInOrder) {
  ASSERT_TRUE(arrive("A\r\nB\r\n"));
  EXPECT_EQ(received, (Strings{"A\r\n", "B\r\n"}));
  EXPECT_EQ(fake.handOvers(), 1);
  ASSERT_TRUE(arrive("C\r\nD\r\nE"));
  EXPECT_EQ(received, (Strings{"A\r\n", "B\r\n", "C\r\n", "D\r\n"}));
}

TEST_F(TerminatorReceiveTest, BytesWithoutTerminatorAccumulate) {
  ASSERT_TRUE(arrive("AB"));
  ASSERT_TRUE(arrive("C\r"));
  EXPECT_TRUE(received.empty());
  ASSERT_TRUE(arrive("\nD"));  // the terminator split over two chunks
  EXPECT_EQ(received, (Strings{"ABC\r\n"}));
  ASSERT_TRUE(arrive("\r\n"));
  EXPECT_EQ(received, (Strings{"ABC\r\n", "D\r\n"}));
}

TEST_F(TerminatorReceiveTest, WithoutCallbackBytesAreDroppedAndBufferKept) {
  ASSERT_TRUE(arrive("AB"));
  port->SetReceiveCallBack(nullptr);
  ASSERT_TRUE(arrive("CD\r\n"));
  EXPECT_TRUE(fake.input().empty());  // read all the same
  port->SetReceiveCallBack([this](const std::string& data) { received.push_back(data); });
  ASSERT_TRUE(arrive("\r\n"));
  EXPECT_EQ(received, (Strings{"AB\r\n"}));
}

TEST_F(TerminatorReceiveTest, CustomTerminatorCutsMessages) {
  port->SetTerminator("#0#255");
  ASSERT_TRUE(arrive(std::string("x\0\xffyz\0\xff\r\n", 9)));
  EXPECT_EQ(received, (Strings{std::string("x\0\xff", 3), std::string("yz\0\xff", 4)}));
}

// With an empty terminator nothing is delivered; the next notification after
// a valid one is set delivers, even one that brings no bytes.
TEST_F(TerminatorReceiveTest, EmptyTerminatorHoldsMessagesUntilOneIsSet) {
  EXPECT_THROW(port->SetTerminator("#"), EComError);
  ASSERT_TRUE(arrive("A\r\nB\n"));
  EXPECT_TRUE(received.empty());
  port->SetTerminator("#10");
  ASSERT_TRUE(arrive(""));
  EXPECT_EQ(received, (Strings{"A\r\n", "B\n"}));
}

// Bytes held after the last terminator when the mode switches to raw came
// first: they lead the first raw chunk, and nothing of them stays to be
// glued to a later message after switching back. Without a callback in raw
// mode they keep waiting for the first raw delivery.
TEST_F(TerminatorReceiveTest, BytesHeldAtASwitchToRawLeadTheFirstRawChunk) {
  ASSERT_TRUE(arrive("M\r\nxyz"));
  EXPECT_EQ(received, (Strings{"M\r\n"}));
  port->SetReceiveMode(rmRAW);
  port->SetReceiveCallBack(nullptr);
  ASSERT_TRUE(arrive("dropped"));
  port->SetReceiveCallBack([this](const std::string& data) { received.push_back(data); });
  ASSERT_TRUE(arrive("123"));
  ASSERT_TRUE(arrive("456"));
  port->SetReceiveMode(rmTERM);
  ASSERT_TRUE(arrive("END\r\n"));
  EXPECT_EQ(received, (Strings{"M\r\n", "xyz123", "456", "END\r\n"}));
}

TEST_F(TerminatorReceiveTest, BufferSurvivesCloseAndOpen) {
  ASSERT_TRUE(arrive("AB"));
  port->Close();
  port->Open();
  ASSERT_TRUE(arrive("\r\n"));
  EXPECT_EQ(received, (Strings{"AB\r\n"}));
}

// A handler that throws ends the opening: no crash, the component is closed,
// the message it was given is not delivered again, and the ones after it
// stay for the next opening.
TEST_F(TerminatorReceiveTest, HandlerThatThrowsClosesComponentAndMessageIsNotRedelivered) {
  bool thrown = false;
  port->SetReceiveCallBack([&](const std::string& data) {
    received.push_back(data);
    if (!thrown) {
      thrown = true;
      throw std::runtime_error("handler failed");
    }
  });
  fake.addInput("A\r\nB\r\n");
  fake.pushEvent(EV_RXCHAR);
  ASSERT_TRUE(pumpUntil([&] { return closes == 1; }));
  EXPECT_FALSE(port->IsOpen());
  EXPECT_FALSE(fake.anyPortOpen());
  EXPECT_EQ(received, (Strings{"A\r\n"}));

  port->Open();
  ASSERT_TRUE(arrive("C\r\n"));
  EXPECT_EQ(received, (Strings{"A\r\n", "B\r\n", "C\r\n"}));
  EXPECT_TRUE(port->IsOpen());
}

// Line events, by the event word and the modem status sampled with it.
struct LineEventCase {
  const char* name;
  std::uint32_t word;
  std::uint32_t status;
  std::vector<std::string> notes;
};

class EventNotifyTest : public FakePortTest, public ::testing::WithParamInterface<LineEventCase> {
 protected:
  void SetUp() override {
    FakePortTest::SetUp();
    port->SetOnCTSChanged([this](bool s) { notes.push_back(std::string("CTS ") + (s ? "1" : "0")); });
    port->SetOnDSRChanged([this](bool s) { notes.push_back(std::string("DSR ") + (s ? "1" : "0")); });
    port->SetOnRLSDChanged([this](bool s) { notes.push_back(std::string("RLSD ") + (s ? "1" : "0")); });
    port->SetOnRingChanged([this](bool s) { notes.push_back(std::string("RING ") + (s ? "1" : "0")); });
    port->SetOnError([this](TObject* sender) {
      EXPECT_EQ(sender, component);
      notes.push_back("ERR");
    });
  }
  Strings notes;
};

TEST_P(EventNotifyTest, FiresLineEventsInOrderWithInvertedSample) {
  port->EventNotify(GetParam().word, GetParam().status);
  EXPECT_EQ(notes, GetParam().notes);
}

const std::uint32_t kAllLines = EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_ERR;
const std::uint32_t kAllOn = MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON;

INSTANTIATE_TEST_SUITE_P(
    Words, EventNotifyTest,
    ::testing::Values(LineEventCase{"CtsAndRing", EV_CTS | EV_RING, MS_CTS_ON, {"CTS 0", "RING 1"}},
                      LineEventCase{"ErrorAlone", EV_ERR, kAllOn, {"ERR"}},
                      // Carrier before ring, unlike the order of the properties.
                      LineEventCase{"AllLinesOff", kAllLines, 0, {"CTS 1", "DSR 1", "RLSD 1", "RING 1", "ERR"}},
                      LineEventCase{"AllLinesOn", kAllLines, kAllOn, {"CTS 0", "DSR 0", "RLSD 0", "RING 0", "ERR"}},
                      LineEventCase{"DsrOnlyChecksItsOwnBit", EV_DSR, kAllOn & ~MS_DSR_ON, {"DSR 1"}},
                      LineEventCase{"RlsdOnlyChecksItsOwnBit", EV_RLSD, MS_RLSD_ON, {"RLSD 0"}},
                      LineEventCase{"ReceiveBitIsNoLineEvent", EV_RXCHAR, 0, {}},
                      LineEventCase{"NoBits", 0, kAllOn, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventNotifyTest, UnassignedLineEventsAreSkipped) {
  port->SetOnCTSChanged(nullptr);
  port->SetOnError(nullptr);
  port->EventNotify(kAllLines, 0);
  EXPECT_EQ(notes, (Strings{"DSR 1", "RLSD 1", "RING 1"}));
}

// Through the reader: the received chunk first, then the line events of the
// same wake-up, with the modem status sampled when the wait was armed.
TEST_F(EventNotifyTest, ReaderDeliversChunkThenLineEventsOfSameWakeUp) {
  port->SetReceiveMode(rmRAW);
  port->SetReceiveCallBack([this](const std::string& data) { notes.push_back("rx " + data); });
  fake.setModemStatus(MS_CTS_ON);
  port->Open();
  fake.addInput("x");
  fake.pushEvent(EV_RXCHAR | EV_CTS | EV_RING);
  ASSERT_TRUE(pumpUntil([&] { return fake.handOvers() == 1; }));
  EXPECT_EQ(notes, (Strings{"rx x", "CTS 0", "RING 1"}));
}

}  // namespace
