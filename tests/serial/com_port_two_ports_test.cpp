// Two ports on pseudo-terminal pairs. While one component waits for its
// reader's end, the main thread serves every reader's pending hand-over: the
// other port's events fire inside that Close, Open or destructor.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "com_port.h"
#include "pty_pair.h"
#include "support/forked_child.h"
#include "support/hang_guard.h"
#include "test_pump.h"

namespace {

using serial_test::HangGuard;
using serial_test::pumpUntil;
using serial_test::serveHandOversUntil;

struct WaitingCall {
  const char* name;
  bool endedFirst;  // the first port's reader ended on its own before the call
  void (*call)(std::unique_ptr<TComPort>& port);
};

class TwoPorts : public ::testing::Test {
 protected:
  void SetUp() override {
    serial_test::installPumpWake();
    for (auto* p : {&first, &second}) {
      *p = std::make_unique<TComPort>();
      (*p)->SetReceiveMode(rmRAW);
    }
    first->SetPort(firstLine.slavePath());
    second->SetPort(secondLine.slavePath());
    second->SetReceiveCallBack([this](const std::string& data) { (inCall ? duringCall : afterCall) += data; });
  }
  void TearDown() override {
    first.reset();
    second.reset();
  }

  // Sends bytes to the second port and waits until its reader's hand-over is
  // queued (the wake hook has been called for it), running nothing: the next
  // wait for a reader runs it. The hook is called only for work queued when
  // the loop has not been asked yet; one installed afresh has not been.
  bool secondPortsEventWaits(const std::string& bytes) {
    serial_test::installPumpWake();
    const unsigned wakes = serial_test::wakeCount();
    return secondLine.writeAll(bytes) && serial_test::waitForWakeAfter(wakes);
  }

  tavlo::pty::PtyPair firstLine, secondLine;
  std::unique_ptr<TComPort> first, second;
  bool inCall = false;
  std::string duringCall, afterCall;
};

class TwoPortsTest : public TwoPorts, public ::testing::WithParamInterface<WaitingCall> {};

TEST_P(TwoPortsTest, OtherPortsEventFiresInsideTheWait) {
  HangGuard guard(std::string("the first port's ") + GetParam().name, std::chrono::seconds(30));
  first->Open();
  second->Open();
  if (GetParam().endedFirst) {
    // A handler that throws ends the opening; its OnPortClose stays owed.
    first->SetReceiveCallBack([](const std::string&) { throw std::runtime_error("handler failed"); });
    ASSERT_TRUE(firstLine.writeAll("x"));
    ASSERT_TRUE(serveHandOversUntil([&] { return !first->IsOpen(); }));
  }

  // The owed report of the first port must stay queued, so no
  // checkSynchronize() here.
  ASSERT_TRUE(secondPortsEventWaits("hello"));

  inCall = true;
  GetParam().call(first);
  inCall = false;
  // The chunk that was waiting came inside the call; the rest, if the line
  // split the bytes, after it.
  EXPECT_FALSE(duringCall.empty());
  ASSERT_TRUE(pumpUntil([&] { return duringCall.size() + afterCall.size() >= 5; }));
  EXPECT_EQ(duringCall + afterCall, "hello");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, TwoPortsTest,
    ::testing::Values(
        WaitingCall{"Close", false, [](std::unique_ptr<TComPort>& port) { port->Close(); }},
        WaitingCall{"destructor", false, [](std::unique_ptr<TComPort>& port) { port.reset(); }},
        WaitingCall{"Close_after_its_reader_ended", true, [](std::unique_ptr<TComPort>& port) { port->Close(); }},
        WaitingCall{"Open_after_its_reader_ended", true, [](std::unique_ptr<TComPort>& port) { port->Open(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A handler of the second port destroys the first while the first waits for
// its reader (the waiting call has the object still on its stack). The call
// returns without touching the freed component, the destructor still waits
// for that reader (the port is free afterwards), and the OnPortClose that a
// Close owes fires from the destructor. The sanitizer run shows any use of
// the freed component.
struct DestroyingCall {
  const char* name;
  bool endedFirst;  // the first port's reader ended on its own before the call
  int closesFired;  // OnPortClose of the first port, all told
  void (*call)(TComPort* port);
};

class DestroyedWhileWaitingTest : public TwoPorts, public ::testing::WithParamInterface<DestroyingCall> {};

TEST_P(DestroyedWhileWaitingTest, CallReturnsAndTheDestructorWaitsForTheReader) {
  const DestroyingCall& row = GetParam();
  HangGuard guard(std::string("the first port's ") + row.name, std::chrono::seconds(30));
  int closes = 0;
  first->SetOnPortClose([&](TObject*) { ++closes; });
  first->Open();
  second->Open();
  if (row.endedFirst) {
    first->SetReceiveCallBack([](const std::string&) { throw std::runtime_error("handler failed"); });
    ASSERT_TRUE(firstLine.writeAll("x"));
    ASSERT_TRUE(serveHandOversUntil([&] { return !first->IsOpen(); }));
  }
  second->SetReceiveCallBack([this](const std::string&) { first.reset(); });
  ASSERT_TRUE(secondPortsEventWaits("go"));

  row.call(first.get());
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(closes, row.closesFired);
  TComPort again;
  again.SetPort(firstLine.slavePath());
  EXPECT_NO_THROW(again.Open());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, DestroyedWhileWaitingTest,
    ::testing::Values(DestroyingCall{"Close", false, 1, [](TComPort* port) { port->Close(); }},
                      DestroyingCall{"Close_after_its_reader_ended", true, 0, [](TComPort* port) { port->Close(); }},
                      DestroyingCall{"Open_after_its_reader_ended", true, 0, [](TComPort* port) { port->Open(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A handler of the second port destroys the first while the first's
// destructor waits for its reader: a second destruction of an object being
// destroyed, which the component stops with a message instead of going on in
// freed memory.
TEST_F(TwoPorts, DestroyedAgainInsideItsDestructorsWaitStopsTheProgramWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the readers run in the dying process
  EXPECT_DEATH(
      {
        TComPort* doomed = first.release();
        doomed->Open();
        second->Open();
        second->SetReceiveCallBack([doomed](const std::string&) { delete doomed; });
        if (!secondPortsEventWaits("go")) std::_Exit(0);
        delete doomed;
      },
      "destroyed again while its destructor was waiting for its reader");
}

// The second port's handler forks while the first port's Close waits for its
// reader. The child goes on inside that wait, where the first port's reader
// never ends: the child's Close must return all the same, with OnPortClose.
TEST_F(TwoPorts, ChildForkedInsideAnotherPortsEventDuringCloseReturnsFromThatClose) {
  serial_test::ChildNotes notes;
  first->SetOnPortClose([&](TObject*) { notes.note('c'); });
  first->Open();
  second->Open();
  pid_t child = -1;
  second->SetReceiveCallBack([&](const std::string&) {
    if (child == -1) child = fork();
  });
  ASSERT_TRUE(secondPortsEventWaits("go"));

  first->Close();
  if (child == 0) _exit(first->IsOpen() ? 2 : 0);
  ASSERT_GT(child, 0) << "the second port's event did not come inside the Close";
  const auto outcome = notes.await(child);
  EXPECT_TRUE(outcome.exitedWith(0)) << "the child " << outcome.describe();
  EXPECT_EQ(outcome.notes, "c");
}

}  // namespace
