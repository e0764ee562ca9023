// Close called from inside one of the component's own events: the port
// counts as closed at once; the reader is waited for, and OnPortClose fired
// once, after the event has returned.
#include <cerrno>
#include <cstring>
#include <functional>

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

}  // namespace
