// Opening, closing and the port's lines, on the fake serial layer.
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "com_port_fixture.h"
#include "threading/main_thread.h"

namespace {

using serial_test::FakePortTest;
using serial_test::pumpUntil;
using serial_test::serveHandOversUntil;

using ComPortLifecycleTest = FakePortTest;

TEST_F(ComPortLifecycleTest, OpenWritesReaderSettingsThenOwnSettingsAndQueues) {
  port->SetBaud(19200);
  port->SetDataBits(7);
  port->SetParity(ptSPACE);
  port->SetStopBits(sbONE5);
  port->SetWinQSizeIn(1024);
  port->SetWinQSizeOut(2048);
  port->Open();
  EXPECT_TRUE(port->IsOpen());
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(fake.calls(),
            (Strings{"open COM1", "getState", "setupQueues 512 512", "setState 9600 8 2 0 1", "setEventMask 0x1b9",
                     "purge 0xf", "escape 6", "escape 4",  // DTR, RTS low
                     "getState", "setState 19200 7 4 1 1", "setupQueues 1024 2048", "watchLines 0 before waits"}));

  fake.clearCalls();
  port->Open();  // already open: nothing at all
  EXPECT_TRUE(fake.calls().empty());
  EXPECT_EQ(opens, 1);
}

TEST_F(ComPortLifecycleTest, CloseStopsReaderClosesPortAndFiresOnce) {
  port->Open();
  fake.clearCalls();
  port->Close();
  EXPECT_FALSE(port->IsOpen());
  EXPECT_EQ(fake.calls(), (Strings{"setEventMask 0x0", "close"}));
  EXPECT_EQ(closes, 1);
  port->Close();
  EXPECT_EQ(closes, 1);
}

TEST_F(ComPortLifecycleTest, DtrAndRtsReachThePortOnlyWhileOpen) {
  port->SetDTR(true);
  port->SetRTS(true);
  port->Open();
  fake.clearCalls();
  port->SetDTR(true);
  port->SetRTS(true);
  port->SetDTR(false);
  port->SetRTS(false);
  EXPECT_EQ(fake.calls(), (Strings{"escape 5", "escape 3", "escape 6", "escape 4"}));
  port->Close();
  fake.clearCalls();
  port->SetDTR(true);
  port->SetRTS(false);
  EXPECT_TRUE(fake.calls().empty());
}

TEST_F(ComPortLifecycleTest, SendWritesBytesInOrderOnlyWhileOpen) {
  port->Send("before");
  port->Open();
  port->Send("ab");
  port->Send(std::string("\0c", 2));
  port->Send("");
  port->Send("\xff");
  EXPECT_EQ(fake.written(), std::string("ab\0c\xff", 5));
  port->Close();
  port->Send("after");
  EXPECT_EQ(fake.written(), std::string("ab\0c\xff", 5));
}

struct OpenErrorCase {
  int error;
  const char* text;  // the system's text, trimmed
};

class ComPortOpenErrorTest : public FakePortTest, public ::testing::WithParamInterface<OpenErrorCase> {};

TEST_P(ComPortOpenErrorTest, RaisesWithNameAndSystemTextAndStaysClosed) {
  fake.failOpen("COM1", GetParam().error);
  try {
    port->Open();
    FAIL() << "Open did not raise";
  } catch (const EComError& e) {
    EXPECT_EQ(e.what(), std::string("TCOMPORT : cannot open COM1\r") + GetParam().text);
  }
  EXPECT_FALSE(port->IsOpen());
  EXPECT_EQ(opens, 0);
  EXPECT_TRUE(fake.calls().empty());
  port->Send("x");
  port->SetDTR(true);
  EXPECT_TRUE(fake.written().empty());
  EXPECT_TRUE(fake.calls().empty());
  port->Close();
  EXPECT_EQ(closes, 0);
}

INSTANTIATE_TEST_SUITE_P(Errors, ComPortOpenErrorTest,
                         ::testing::Values(OpenErrorCase{ENOENT, "No such file or directory"},
                                           OpenErrorCase{EACCES, "Permission denied"},
                                           OpenErrorCase{EBUSY, "Device or resource busy"},
                                           OpenErrorCase{ENXIO, "No such device or address"},
                                           OpenErrorCase{EIO, "Input/output error"}));

TEST_F(ComPortLifecycleTest, CloseRightAfterOpenNeverHangs) {
  for (int i = 0; i < 300; ++i) {
    port->Open();
    port->Close();
  }
  EXPECT_EQ(opens, 300);
  EXPECT_EQ(closes, 300);
  EXPECT_FALSE(fake.anyPortOpen());
}

// Bytes that were not delivered before Close are never delivered: a hand-over
// under way when Close begins runs with the notifications removed.
TEST_F(ComPortLifecycleTest, CloseWithArrivalPendingDeliversNothing) {
  port->SetReceiveMode(rmRAW);
  for (int i = 0; i < 50; ++i) {
    port->Open();
    fake.addInput("late");
    fake.pushEvent(platform::EV_RXCHAR);
    port->Close();
  }
  platform::checkSynchronize();
  EXPECT_TRUE(received.empty());
  EXPECT_EQ(closes, 50);
}

TEST_F(ComPortLifecycleTest, DestroyingOpenComponentClosesIt) {
  port->Open();
  port.reset();
  EXPECT_FALSE(fake.anyPortOpen());
  EXPECT_EQ(fake.calls().back(), "close");
  EXPECT_EQ(closes, 1);
}

// The port goes away under the reader: the component goes closed at once,
// reports OnPortClose once from the main loop, and opens again later.
TEST_F(ComPortLifecycleTest, PortGoneClosesComponentFiresOnceAndReopens) {
  port->Open();
  fake.setWaitsFail(true);
  ASSERT_TRUE(pumpUntil([&] { return closes == 1; }));
  EXPECT_FALSE(port->IsOpen());
  EXPECT_FALSE(fake.anyPortOpen());
  port->Send("lost");
  EXPECT_TRUE(fake.written().empty());
  platform::checkSynchronize();
  port->Close();
  EXPECT_EQ(closes, 1);

  fake.setWaitsFail(false);
  port->Open();
  EXPECT_TRUE(port->IsOpen());
  EXPECT_EQ(opens, 2);
  port->Send("back");
  EXPECT_EQ(fake.written(), "back");
}

// Open again before the main loop has reported the end: OnPortClose comes
// from that Open, once, and the report queued earlier does nothing more.
TEST_F(ComPortLifecycleTest, ReopenBeforeEndIsReportedFiresCloseOnce) {
  port->Open();
  fake.setWaitsFail(true);
  ASSERT_TRUE(serveHandOversUntil([&] { return !port->IsOpen(); }));
  EXPECT_EQ(closes, 0);  // queued for the main loop
  fake.setWaitsFail(false);
  port->Open();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(port->IsOpen());
  platform::checkSynchronize();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(port->IsOpen());
}

// Destroyed while the end of its reader is still to be reported: the port is
// released and the queued report finds nothing to do.
TEST_F(ComPortLifecycleTest, DestroyedBeforeEndIsReportedLeavesNothingBehind) {
  port->Open();
  fake.setWaitsFail(true);
  ASSERT_TRUE(serveHandOversUntil([&] { return !port->IsOpen(); }));
  port.reset();
  EXPECT_FALSE(fake.anyPortOpen());
  platform::checkSynchronize();
  EXPECT_EQ(closes, 0);
}

// Two ways an opening ends with its OnPortClose still owed: the device went
// away, or Close was called inside an event. Only hand-overs run, so the
// report stays queued for the main loop.
struct OwedCloseCase {
  const char* name;
  void (*endOpening)(serial_test::FakeSerial& fake, TComPort& port);
  int closesByDestructor;  // the destructor reports only a Close made inside an event
};

void deviceGoes(serial_test::FakeSerial& fake, TComPort& port) {
  fake.setWaitsFail(true);
  ASSERT_TRUE(serveHandOversUntil([&] { return !port.IsOpen(); }));
  fake.setWaitsFail(false);
}

void closeInEvent(serial_test::FakeSerial& fake, TComPort& port) {
  port.SetReceiveMode(rmRAW);
  port.SetReceiveCallBack([&port](const std::string&) { port.Close(); });
  fake.addInput("x");
  fake.pushEvent(platform::EV_RXCHAR);
  ASSERT_TRUE(serveHandOversUntil([&] { return !port.IsOpen(); }));
}

class OwedCloseTest : public FakePortTest, public ::testing::WithParamInterface<OwedCloseCase> {
 protected:
  void endOpening() {
    port->Open();
    GetParam().endOpening(fake, *port);
    ASSERT_FALSE(port->IsOpen());
    ASSERT_EQ(closes, 0);
  }
};

// Open fires the owed OnPortClose first; a handler that opens the port there
// leaves Open nothing more to do.
TEST_P(OwedCloseTest, OpenAfterOnPortCloseReopenedDoesNotOpenAgain) {
  TComPort* const raw = port.get();  // port is null while it is destroyed
  port->SetOnPortClose([this, raw](TObject*) {
    ++closes;
    raw->Open();
  });
  endOpening();
  EXPECT_NO_THROW(port->Open());
  EXPECT_TRUE(port->IsOpen());
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(opens, 2);
  port->Send("once");
  EXPECT_EQ(fake.written(), "once");
  platform::checkSynchronize();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(port->IsOpen());
}

// The destructor drops an exception of OnPortClose: the port is released
// all the same, and nothing ends the program.
TEST_P(OwedCloseTest, DestructorDropsAThrowingOwedOnPortClose) {
  port->SetOnPortClose([this](TObject*) {
    ++closes;
    throw std::runtime_error("OnPortClose failed");
  });
  endOpening();
  port.reset();
  EXPECT_FALSE(fake.anyPortOpen());
  EXPECT_EQ(closes, GetParam().closesByDestructor);
}

INSTANTIATE_TEST_SUITE_P(Endings, OwedCloseTest,
                         ::testing::Values(OwedCloseCase{"device_gone", deviceGoes, 0},
                                           OwedCloseCase{"close_in_event", closeInEvent, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComPortLifecycleTest, DestructorDropsAThrowingOnPortClose) {
  port->SetOnPortClose([this](TObject*) {
    ++closes;
    throw std::runtime_error("OnPortClose failed");
  });
  port->Open();
  port.reset();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(fake.anyPortOpen());
}

// An Open from the OnPortClose that the destructor fires would leave a reader
// behind that calls into the freed component: it does nothing.
TEST_F(ComPortLifecycleTest, OpenFromOnPortCloseOfTheDestructorDoesNothing) {
  TComPort* const raw = port.get();
  port->SetOnPortClose([this, raw](TObject*) {
    ++closes;
    raw->Open();
    EXPECT_FALSE(raw->IsOpen());
  });
  port->Open();
  port.reset();
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(opens, 1);
  EXPECT_FALSE(fake.anyPortOpen());
}

}  // namespace
