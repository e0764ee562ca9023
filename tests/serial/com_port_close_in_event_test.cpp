// Close called from inside one of the component's own events: the port
// counts as closed at once; the reader is waited for, and OnPortClose fired
// once, after the event has returned.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "com_port_fixture.h"
#include "support/hang_guard.h"
#include "threading/main_thread.h"

namespace {

using namespace platform;
using serial_test::FakePortTest;
using serial_test::HangGuard;
using serial_test::pumpUntil;

struct EventCase {
  const char* name;
  TReceiveMode mode;
  std::uint32_t word;
  std::string input;
  // Makes the event under test call inEvent.
  std::function<void(TComPort&, const std::function<void()>& inEvent)> hook;
};

class CloseInEventTest : public FakePortTest, public ::testing::WithParamInterface<EventCase> {
 protected:
  // Runs the event; inEvent runs inside it. True once it has been handled.
  bool fire(const std::function<void()>& inEvent) {
    const EventCase& c = GetParam();
    port->SetReceiveMode(c.mode);
    c.hook(*port, [&, inEvent] {
      ++eventsSeen;
      inEvent();
    });
    port->Open();
    const int before = fake.handOvers();
    fake.addInput(c.input);
    fake.pushEvent(c.word);
    return pumpUntil([&] { return fake.handOvers() > before && eventsSeen > 0; });
  }
  int eventsSeen = 0;
};

TEST_P(CloseInEventTest, ClosesAtOnceAndReportsOnceAfterTheEvent) {
  bool closedInside = false;
  int closesInside = -1;
  {
    HangGuard guard("Close inside an event");
    ASSERT_TRUE(fire([&] {
      port->Close();
      closedInside = !port->IsOpen();
      closesInside = closes;
      port->Send("not sent");
    }));
    ASSERT_TRUE(pumpUntil([&] { return closes == 1; }));
  }
  EXPECT_TRUE(closedInside);
  EXPECT_EQ(closesInside, 0);  // the reader was still waiting for the event
  EXPECT_EQ(eventsSeen, 1);
  EXPECT_FALSE(fake.anyPortOpen());
  EXPECT_TRUE(fake.written().empty());
  platform::checkSynchronize();
  EXPECT_EQ(closes, 1);

  port->Open();  // the port is free again
  EXPECT_TRUE(port->IsOpen());
  EXPECT_EQ(opens, 2);
}

// Open from outside before the main loop ran the report: it waits for the old
// reader, reports the Close once, then opens.
TEST_P(CloseInEventTest, OpenBeforeTheReportWaitsAndReportsOnce) {
  HangGuard guard("Open after a Close inside an event");
  ASSERT_TRUE(fire([&] { port->Close(); }));
  port->Open();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(port->IsOpen());
  platform::checkSynchronize();
  EXPECT_EQ(closes, 1);
}

// Open inside the same event cannot wait for the reader that waits for it:
// it fails like a held port, and the component stays closed.
TEST_P(CloseInEventTest, OpenInsideTheSameEventRaisesBusy) {
  HangGuard guard("Open inside an event after Close");
  std::string message;
  ASSERT_TRUE(fire([&] {
    port->Close();
    try {
      port->Open();
    } catch (const EComError& e) {
      message = e.what();
    }
  }));
  EXPECT_EQ(message, std::string("TCOMPORT : cannot open COM1\r") + std::strerror(EBUSY));
  EXPECT_FALSE(port->IsOpen());
  ASSERT_TRUE(pumpUntil([&] { return closes == 1; }));
  EXPECT_FALSE(fake.anyPortOpen());
}

// Destroyed before the main loop ran the report: the destructor waits for the
// reader and still reports the Close once.
TEST_P(CloseInEventTest, DestroyedBeforeTheReportReleasesThePort) {
  HangGuard guard("destroying after a Close inside an event");
  ASSERT_TRUE(fire([&] { port->Close(); }));
  port.reset();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(fake.anyPortOpen());
  platform::checkSynchronize();
  EXPECT_EQ(closes, 1);
}

// The handler runs the main loop itself after its Close (a modal dialog, a
// nested event loop): the report cannot come from inside the event, so it
// still comes once the event has returned.
TEST_P(CloseInEventTest, NestedLoopInTheEventDoesNotLoseTheReport) {
  HangGuard guard("a nested loop after Close inside an event", std::chrono::seconds(30));
  int closesInLoop = -1;
  ASSERT_TRUE(fire([&] {
    port->Close();
    platform::checkSynchronize();
    closesInLoop = closes;
  }));
  EXPECT_EQ(closesInLoop, 0);  // the reader was still waiting for the event
  ASSERT_TRUE(pumpUntil([&] { return closes == 1; }));
  EXPECT_FALSE(fake.anyPortOpen());
  platform::checkSynchronize();
  EXPECT_EQ(closes, 1);
}

void onReceive(TComPort& port, const std::function<void()>& inEvent) {
  port.SetReceiveCallBack([inEvent](const std::string&) { inEvent(); });
}

INSTANTIATE_TEST_SUITE_P(Events, CloseInEventTest,
                         ::testing::Values(EventCase{"raw_chunk", rmRAW, EV_RXCHAR, "abc", onReceive},
                                           // The second message of the chunk is not delivered after the Close.
                                           EventCase{"first_of_two_messages", rmTERM, EV_RXCHAR, "A\r\nB\r\n",
                                                     onReceive},
                                           EventCase{"cts_changed", rmRAW, EV_CTS, "",
                                                     [](TComPort& port, const std::function<void()>& inEvent) {
                                                       port.SetOnCTSChanged([inEvent](bool) { inEvent(); });
                                                     }},
                                           EventCase{"line_error", rmRAW, EV_ERR, "",
                                                     [](TComPort& port, const std::function<void()>& inEvent) {
                                                       port.SetOnError([inEvent](TObject*) { inEvent(); });
                                                     }}),
                         [](const auto& info) { return std::string(info.param.name); });

// One wake-up that brings a chunk and every line event: a handler that closes
// the port ends the events of that opening, and none of the rest comes.
struct CloserCase {
  const char* name;
  const char* closer;  // the note of the handler that calls Close
  std::vector<std::string> notes;
};

class CloseStopsTheWakeUpTest : public FakePortTest, public ::testing::WithParamInterface<CloserCase> {};

TEST_P(CloseStopsTheWakeUpTest, NoEventOfTheOpeningAfterItsClose) {
  Strings notes;
  const auto note = [&](const char* what) {
    notes.emplace_back(what);
    if (what == std::string(GetParam().closer)) port->Close();
  };
  port->SetReceiveMode(rmRAW);
  port->SetReceiveCallBack([&](const std::string&) { note("rx"); });
  port->SetOnCTSChanged([&](bool) { note("CTS"); });
  port->SetOnDSRChanged([&](bool) { note("DSR"); });
  port->SetOnRLSDChanged([&](bool) { note("RLSD"); });
  port->SetOnRingChanged([&](bool) { note("RING"); });
  port->SetOnError([&](TObject*) { note("ERR"); });
  port->Open();
  fake.addInput("x");
  fake.pushEvent(EV_RXCHAR | EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_ERR);
  ASSERT_TRUE(pumpUntil([&] { return closes == 1; }));
  EXPECT_EQ(notes, GetParam().notes);
  EXPECT_FALSE(fake.anyPortOpen());
}

INSTANTIATE_TEST_SUITE_P(Closers, CloseStopsTheWakeUpTest,
                         ::testing::Values(CloserCase{"receive", "rx", {"rx"}}, CloserCase{"cts", "CTS", {"rx", "CTS"}},
                                           CloserCase{"dsr", "DSR", {"rx", "CTS", "DSR"}},
                                           CloserCase{"rlsd", "RLSD", {"rx", "CTS", "DSR", "RLSD"}},
                                           CloserCase{"ring", "RING", {"rx", "CTS", "DSR", "RLSD", "RING"}},
                                           CloserCase{"error", "ERR", {"rx", "CTS", "DSR", "RLSD", "RING", "ERR"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
