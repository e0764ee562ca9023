// A handler that unsets or replaces itself while it runs: what it captured
// stays alive until it returns, and the change holds from the next event on.
// Each handler reads its captures after the change, so a handler destroyed
// under itself shows as a use after free in the sanitizer runs.
#include <functional>
#include <string>
#include <vector>

#include "com_port_fixture.h"

namespace {

using namespace platform;
using serial_test::FakePortTest;
using serial_test::pumpUntil;

using Body = std::function<void()>;

struct HandlerCase {
  const char* name;
  // Makes body the event's handler; an empty body unsets it.
  void (*set)(TComPort& port, Body body);
  // Makes the event happen once on the open port; true once it has been handled.
  bool (*happen)(serial_test::FakeSerial& fake, TComPort& port);
};

// A handler of any of the component's signatures that runs body.
auto running(Body body) {
  return [body = std::move(body)](auto&&...) { body(); };
}

template <class Handler>
void setOrUnset(TComPort& port, void (TComPort::*setter)(Handler), Body body) {
  if (body)
    (port.*setter)(running(std::move(body)));
  else
    (port.*setter)(nullptr);
}

bool lineEvent(serial_test::FakeSerial& fake, std::uint32_t word) {
  const int before = fake.handOvers();
  fake.pushEvent(word);
  return pumpUntil([&] { return fake.handOvers() > before; });
}

bool reopen(serial_test::FakeSerial&, TComPort& port) {
  port.Close();
  port.Open();
  return port.IsOpen();
}

template <std::uint32_t Word>
bool lineEventOf(serial_test::FakeSerial& fake, TComPort&) {
  return lineEvent(fake, Word);
}

bool bytesArrive(serial_test::FakeSerial& fake, TComPort&) {
  fake.addInput("abc");
  return lineEvent(fake, EV_RXCHAR);
}

template <class Handler, void (TComPort::*Setter)(Handler)>
void set(TComPort& port, Body body) {
  setOrUnset(port, Setter, std::move(body));
}

class HandlerChangeTest : public FakePortTest, public ::testing::WithParamInterface<HandlerCase> {
 protected:
  void SetUp() override {
    FakePortTest::SetUp();
    port->SetReceiveMode(rmRAW);
    port->Open();
  }
  bool happen() { return GetParam().happen(fake, *port); }
  void setHandler(Body body) { GetParam().set(*port, std::move(body)); }

  std::vector<std::string> notes;
};

// Longer than any short-string buffer: the capture lives on the heap.
const std::string kFirst(64, '1');

TEST_P(HandlerChangeTest, HandlerThatUnsetsItselfFinishesAndIsNotCalledAgain) {
  setHandler([this, mine = kFirst] {
    setHandler(nullptr);
    notes.push_back(mine);
  });
  ASSERT_TRUE(happen());
  ASSERT_TRUE(happen());
  EXPECT_EQ(notes, std::vector<std::string>{kFirst});
}

TEST_P(HandlerChangeTest, HandlerThatReplacesItselfFinishesAndTheNewOneTakesTheNextEvent) {
  setHandler([this, mine = kFirst] {
    setHandler([this, theirs = std::string(64, '2')] { notes.push_back(theirs); });
    notes.push_back(mine);
  });
  ASSERT_TRUE(happen());
  ASSERT_TRUE(happen());
  EXPECT_EQ(notes, (std::vector<std::string>{kFirst, std::string(64, '2')}));
}

INSTANTIATE_TEST_SUITE_P(
    EveryEvent, HandlerChangeTest,
    ::testing::Values(HandlerCase{"receive", set<TReceiveProc, &TComPort::SetReceiveCallBack>, bytesArrive},
                      HandlerCase{"cts", set<TStatusChanged, &TComPort::SetOnCTSChanged>, lineEventOf<EV_CTS>},
                      HandlerCase{"dsr", set<TStatusChanged, &TComPort::SetOnDSRChanged>, lineEventOf<EV_DSR>},
                      HandlerCase{"rlsd", set<TStatusChanged, &TComPort::SetOnRLSDChanged>, lineEventOf<EV_RLSD>},
                      HandlerCase{"ring", set<TStatusChanged, &TComPort::SetOnRingChanged>, lineEventOf<EV_RING>},
                      HandlerCase{"error", set<TNotifyEvent, &TComPort::SetOnError>, lineEventOf<EV_ERR>},
                      HandlerCase{"open", set<TNotifyEvent, &TComPort::SetOnPortOpen>, reopen},
                      HandlerCase{"close", set<TNotifyEvent, &TComPort::SetOnPortClose>, reopen}),
    [](const auto& info) { return std::string(info.param.name); });

// A handler set while a handler runs is the one that the next call meets,
// also for the rest of the report being delivered: the next message of the
// same batch, the next line event of the same word.
TEST_F(FakePortTest, HandlerSetInsideAHandlerTakesTheRestOfTheSameReport) {
  port->SetReceiveMode(rmTERM);
  port->SetTerminator("#59");  // ";"
  port->SetReceiveCallBack([this](const std::string& message) {
    received.push_back("first " + message);
    port->SetReceiveCallBack([this](const std::string& next) { received.push_back("second " + next); });
  });
  port->SetOnCTSChanged([this](bool) {
    received.emplace_back("cts");
    port->SetOnDSRChanged([this](bool) { received.emplace_back("dsr"); });
  });
  port->Open();
  ASSERT_TRUE(arrive("a;b;"));
  EXPECT_EQ(received, (Strings{"first a;", "second b;"}));
  received.clear();
  ASSERT_TRUE(lineEvent(fake, EV_CTS | EV_DSR));
  EXPECT_EQ(received, (Strings{"cts", "dsr"}));
}

}  // namespace
