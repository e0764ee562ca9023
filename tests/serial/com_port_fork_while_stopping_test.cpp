// A child made by fork() while the reader of an opening is stopping or about
// to: forked inside one of the port's events (and closing there, or after a
// Close there), or just after the device went away, while the parent's
// reader still closes the port. The reader stayed in the parent: the child's
// Close, Open, checkSynchronize and exit must not wait for it, must not touch
// what the parent's reader is using, and fire OnPortClose as the guide says
// (a Close owes it everywhere; an opening that ended on its own owes it to
// all but the destructor). The sanitizer runs show any use of freed memory
// in the child.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "com_port.h"
#include "hand_over.h"
#include "support/fake_serial.h"
#include "support/forked_child.h"
#include "test_pump.h"

namespace {

using namespace std::chrono_literals;
using serial_test::ChildNotes;
using serial_test::pumpUntil;

constexpr char kClosed = 'c';
constexpr char kOpenFailed = 'o';

enum class ForkComes {
  InsideAnEventWhoseChildCloses,  // the child calls Close in the event it was forked in
  InsideAnEventAfterItsClose,     // the event closes the port, then forks
  AsTheDeviceGoes,                // the opening ended on its own; its reader still closes the port
};

enum class ChildStep { Close, Open, CheckSynchronize, Exit };

struct StoppingCase {
  const char* name;
  ForkComes fork;
  ChildStep step;
  const char* notes;  // what the child notes: OnPortClose, a failed Open
};

class ForkWhileStoppingTest : public ::testing::TestWithParam<StoppingCase> {
 protected:
  void SetUp() override {
    serial_test::installPumpWake();
    fake.addPort("COM1");
    port = &serial_test::componentForChildExit().emplace();
    port->SetPort("COM1");
    port->SetReceiveMode(rmRAW);
    port->SetOnPortClose([this](TObject*) { notes.note(kClosed); });  // counted in the child only
  }
  void TearDown() override { serial_test::componentForChildExit().reset(); }

  void forkHere() {
    child = fork();
    if (child == 0) inChild = true;
  }

  // The child's step after the fork, outside any event; ends the child.
  [[noreturn]] void childStep(ChildStep step) {
    switch (step) {
      case ChildStep::Close:
        port->Close();
        break;
      case ChildStep::Open:
        // A name that does not open: the step shows that Open got that far.
        port->SetPort("absent");
        try {
          port->Open();
        } catch (const EComError&) {
          notes.note(kOpenFailed);
        }
        break;
      case ChildStep::CheckSynchronize:
        platform::checkSynchronize();
        break;
      case ChildStep::Exit:
        std::exit(0);
    }
    _exit(port->IsOpen() ? 2 : 0);
  }

  serial_test::FakeSerial fake;
  ChildNotes notes;
  TComPort* port = nullptr;
  pid_t child = -1;
  bool inChild = false;
};

TEST_P(ForkWhileStoppingTest, ChildWaitsForNoReaderAndFiresOnPortCloseAsOwed) {
  const StoppingCase& row = GetParam();
  port->SetReceiveCallBack([&](const std::string&) {
    if (row.fork == ForkComes::InsideAnEventAfterItsClose) port->Close();
    forkHere();
    if (inChild && row.fork == ForkComes::InsideAnEventWhoseChildCloses) port->Close();
  });
  port->Open();
  if (row.fork == ForkComes::AsTheDeviceGoes) {
    // The parent's reader is still closing the port when the child is made.
    fake.setCloseTakes(300ms);
    fake.setWaitsFail(true);
    // Hand-overs only: the call that finishes the ended opening stays queued.
    ASSERT_TRUE(serial_test::serveHandOversUntil([&] { return !port->IsOpen(); }));
    forkHere();
  } else {
    fake.addInput("x");
    fake.pushEvent(platform::EV_RXCHAR);
    ASSERT_TRUE(pumpUntil([&] { return child != -1; }));
  }
  if (inChild) childStep(row.step);
  ASSERT_GT(child, 0) << "fork failed";

  const auto outcome = notes.await(child);
  EXPECT_TRUE(outcome.exitedWith(0)) << "the child " << outcome.describe();
  EXPECT_EQ(outcome.notes, row.notes);
  // The parent's opening goes on as if no child had been made: closed by its
  // own event and ended, or open still.
  if (row.fork == ForkComes::InsideAnEventWhoseChildCloses) {
    EXPECT_TRUE(port->IsOpen());
  } else {
    EXPECT_TRUE(pumpUntil([&] { return !fake.anyPortOpen(); }));
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, ForkWhileStoppingTest,
    ::testing::Values(
        StoppingCase{"closed_in_the_event_by_the_child_then_Close", ForkComes::InsideAnEventWhoseChildCloses, ChildStep::Close, "c"},
        StoppingCase{"closed_in_the_event_by_the_child_then_Open", ForkComes::InsideAnEventWhoseChildCloses, ChildStep::Open, "co"},
        StoppingCase{"closed_in_the_event_by_the_child_then_checkSynchronize", ForkComes::InsideAnEventWhoseChildCloses, ChildStep::CheckSynchronize, "c"},
        StoppingCase{"closed_in_the_event_by_the_child_then_exit", ForkComes::InsideAnEventWhoseChildCloses, ChildStep::Exit, "c"},
        StoppingCase{"forked_after_a_Close_in_the_event_then_Close", ForkComes::InsideAnEventAfterItsClose, ChildStep::Close, "c"},
        StoppingCase{"forked_after_a_Close_in_the_event_then_Open", ForkComes::InsideAnEventAfterItsClose, ChildStep::Open, "co"},
        StoppingCase{"forked_after_a_Close_in_the_event_then_checkSynchronize", ForkComes::InsideAnEventAfterItsClose, ChildStep::CheckSynchronize, "c"},
        StoppingCase{"forked_after_a_Close_in_the_event_then_exit", ForkComes::InsideAnEventAfterItsClose, ChildStep::Exit, "c"},
        StoppingCase{"forked_as_the_device_goes_then_Close", ForkComes::AsTheDeviceGoes, ChildStep::Close, "c"},
        StoppingCase{"forked_as_the_device_goes_then_Open", ForkComes::AsTheDeviceGoes, ChildStep::Open, "co"},
        StoppingCase{"forked_as_the_device_goes_then_checkSynchronize", ForkComes::AsTheDeviceGoes, ChildStep::CheckSynchronize, "c"},
        StoppingCase{"forked_as_the_device_goes_then_exit", ForkComes::AsTheDeviceGoes, ChildStep::Exit, ""}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
