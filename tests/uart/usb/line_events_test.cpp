// Modem lines driven from the device's side: each change the driver counts
// fires its event once; a burst of toggles is counted as the device reports
// it and leaves the component in step; nothing fires after Close.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "process_resources.h"
#include "test_pump.h"
#include "usb_port_fixture.h"

namespace usb_test {
namespace {

using namespace std::chrono_literals;

// What the driver counts of a burst of toggles, as the device reports them.
enum class Burst {
  // A CDC ACM device notifies each change, and cdc_acm counts each.
  EveryToggle,
  // Each ring notified (RI set) counts; its drop (RI clear) does not.
  Raises,
  // An FT232 samples its lines as it makes a packet: toggles faster than its
  // packets show as one change to where they end, or none.
  WhereItEnds,
};

struct DeviceLine {
  const char* name;  // as the device's LINES request names it
  Line line;
  int tiocm;
  CounterField counter;
  Burst burst = Burst::WhereItEnds;
  // cdc_acm counts RI only in a notification that has it set: its drop
  // changes TIOCMGET but no counter, so a waiter it wakes goes back to
  // waiting and nothing fires.
  bool countsDrops = true;
};

const DeviceLine kFtdiLines[] = {
    {"CTS", Line::CTS, TIOCM_CTS, &InterruptCounts::cts},
    {"DSR", Line::DSR, TIOCM_DSR, &InterruptCounts::dsr},
    {"RI", Line::Ring, TIOCM_RI, &InterruptCounts::rng},
    {"DCD", Line::RLSD, TIOCM_CD, &InterruptCounts::dcd},
};

// CDC ACM has no CTS from the device: cdc_acm always reports it on.
const DeviceLine kAcmLines[] = {
    {"DSR", Line::DSR, TIOCM_DSR, &InterruptCounts::dsr, Burst::EveryToggle},
    {"RI", Line::Ring, TIOCM_RI, &InterruptCounts::rng, Burst::Raises, false},
    {"DCD", Line::RLSD, TIOCM_CD, &InterruptCounts::dcd, Burst::EveryToggle},
};

// The driver's count for toggles from a line that was off.
int countedOf(Burst burst, int toggles) {
  switch (burst) {
    case Burst::EveryToggle:
      return toggles;
    case Burst::Raises:
      return (toggles + 1) / 2;
    case Burst::WhereItEnds:
      return toggles % 2;
  }
  return -1;
}

void PrintTo(const DeviceLine& l, std::ostream* os) { *os << l.name; }

class LineEvents : public UsbPortTest, public ::testing::WithParamInterface<DeviceLine> {};

// Status is the inverse of the line in the sample the reader took as it armed
// its wait, which is the level after the change as long as the driver
// reported every change before it. cdc_acm counts no RI drop: the reader's
// wait does not return for it (TIOCMIWAIT compares the counters), and at the
// next ring the sample it armed with still shows RI on: Status is false.
TEST_P(LineEvents, EachChangeFiresItsEventOnceWithTheInverseOfTheArmedSample) {
  const DeviceLine& l = GetParam();
  open();
  const int fd = portDescriptor();
  bool armedLevel = false;
  for (const bool level : {true, false, true, false}) {
    ask(std::string("LINES ") + l.name + "=" + (level ? "1" : "0"));
    const bool reported = level || l.countsDrops;
    pumpUntil([&] { return !events.empty(); }, reported ? 5s : 1s);
    pumpFor(300ms);  // a second event would come by now
    const auto bits = modemBits(fd);
    ASSERT_TRUE(bits.has_value());
    std::printf("[ line     ] %s %s %s: fired %s; TIOCMGET 0x%03x\n", environment().driver.c_str(), l.name,
                level ? "raised" : "dropped", describe(events).c_str(), *bits);
    std::fflush(stdout);
    const std::vector<LineEvent> expected =
        reported ? std::vector<LineEvent>{{l.line, !armedLevel}} : std::vector<LineEvent>{};
    EXPECT_EQ(events, expected) << l.name << " " << (level ? "raised" : "dropped") << ": " << describe(events);
    EXPECT_EQ(static_cast<bool>(*bits & l.tiocm), level);
    EXPECT_EQ(errors, 0);
    if (reported) armedLevel = level;
    events.clear();
  }
}

// A burst of toggles that ends with the line raised: the driver counts it as
// the device reports it (countedOf), the line's event fires at most once per
// toggle and never for another line, the line ends raised, and the next
// change still fires. Where the device reports the burst as one change (an
// FT232), that is one event with the level it ends at; an even burst there
// ends where it began, and nothing is counted or fired.
TEST_P(LineEvents, ABurstIsCountedAsTheDeviceReportsItAndTheNextChangeStillFires) {
  constexpr int kToggles = 41;  // odd: the line ends raised
  const DeviceLine& l = GetParam();
  open();
  const int fd = portDescriptor();
  const auto before = interruptCounts(fd);
  ASSERT_TRUE(before.has_value());
  ask(std::string("TOGGLE ") + l.name + " " + std::to_string(kToggles));
  ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }, 5s)) << "no event for the burst";
  pumpFor(500ms);
  const auto after = interruptCounts(fd);
  ASSERT_TRUE(after.has_value());
  int fired = 0;
  for (const LineEvent& e : events) fired += e.line == l.line ? 1 : 0;
  const int counted = (*after).*l.counter - (*before).*l.counter;
  std::printf("[ burst    ] %s %s: %d toggles, driver counted %d (expected %d), %s fired %zu time(s): %s\n",
              environment().driver.c_str(), l.name, kToggles, counted, countedOf(l.burst, kToggles), eventName(l.line),
              events.size(), describe(events).c_str());
  std::fflush(stdout);
  EXPECT_EQ(counted, countedOf(l.burst, kToggles));
  EXPECT_EQ(fired, static_cast<int>(events.size())) << "events of other lines: " << describe(events);
  EXPECT_LE(fired, kToggles);
  if (l.burst == Burst::WhereItEnds) {
    EXPECT_EQ(events, (std::vector<LineEvent>{{l.line, true}})) << describe(events);
  }
  EXPECT_TRUE(modemBits(fd).value_or(0) & l.tiocm) << "the line ends raised";

  if (l.burst == Burst::WhereItEnds) {
    events.clear();
    const auto beforeEven = interruptCounts(fd);
    ask(std::string("TOGGLE ") + l.name + " " + std::to_string(kToggles - 1));
    pumpFor(500ms);
    const auto afterEven = interruptCounts(fd);
    ASSERT_TRUE(beforeEven.has_value() && afterEven.has_value());
    EXPECT_EQ((*afterEven).*l.counter - (*beforeEven).*l.counter, 0) << kToggles - 1 << " toggles";
    EXPECT_TRUE(events.empty()) << kToggles - 1 << " toggles: " << describe(events);
    EXPECT_TRUE(modemBits(fd).value_or(0) & l.tiocm) << "the line ends raised";
  }

  events.clear();
  ask(std::string("LINES ") + l.name + "=0");
  if (l.countsDrops) {
    ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }, 5s)) << "no event for the drop after the burst";
    pumpFor(300ms);
    EXPECT_EQ(events, (std::vector<LineEvent>{{l.line, false}})) << describe(events);
    return;
  }
  // A drop that fires nothing (RI on cdc_acm): the next ring still fires,
  // with the inverse of the sample, which still shows the line on.
  pumpFor(300ms);
  EXPECT_TRUE(events.empty()) << describe(events);
  ask(std::string("LINES ") + l.name + "=1");
  ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }, 5s)) << "no event for the next ring after the burst";
  pumpFor(300ms);
  EXPECT_EQ(events, (std::vector<LineEvent>{{l.line, false}})) << describe(events);
}

INSTANTIATE_TEST_SUITE_P(Device, LineEvents, ::testing::ValuesIn(rowsOfThisDevice(kFtdiLines, kAcmLines)),
                         [](const auto& info) { return std::string(info.param.name); });

// Nobody listening: no line watcher on the port. The first line-event
// handler set starts it, and the device's change then fires that event (CTS
// on the FT232; DSR on CDC ACM, whose device sends no CTS); unsetting it
// stops the watcher again.
using LineWatching = UsbPortTest;

TEST_F(LineWatching, StartsWithTheFirstHandlerAndStopsWithTheLast) {
  port.SetOnCTSChanged(nullptr);
  port.SetOnDSRChanged(nullptr);
  port.SetOnRLSDChanged(nullptr);
  port.SetOnRingChanged(nullptr);
  port.SetOnError(nullptr);
  open();
  const int fd = portDescriptor();
  pumpFor(300ms);
  EXPECT_FALSE(uart_test::threadWaitsInIoctl(fd, TIOCMIWAIT)) << "a watcher runs with no line-event handler";
  const int threadsUnwatched = uart_test::threadCount();

  const DeviceLine& l = isFtdi() ? kFtdiLines[0] : kAcmLines[0];
  const auto record = [this, &l](bool status) { events.push_back({l.line, status}); };
  if (isFtdi()) {
    port.SetOnCTSChanged(record);
  } else {
    port.SetOnDSRChanged(record);
  }
  ASSERT_TRUE(pumpUntil([&] { return uart_test::threadWaitsInIoctl(fd, TIOCMIWAIT); }, 5s))
      << "no watcher after the handler was set";
  EXPECT_EQ(uart_test::threadCount(), threadsUnwatched + 1);
  ask(std::string("LINES ") + l.name + "=1");
  EXPECT_TRUE(pumpUntil([&] { return !events.empty(); }, 5s)) << l.name << " raised, nothing fired";
  pumpFor(300ms);
  EXPECT_EQ(events, (std::vector<LineEvent>{{l.line, true}})) << describe(events);

  port.SetOnCTSChanged(nullptr);
  port.SetOnDSRChanged(nullptr);
  EXPECT_TRUE(pumpUntil([&] { return uart_test::threadCount() == threadsUnwatched; }, 5s))
      << uart_test::threadCount() << " threads after the handler was unset, " << threadsUnwatched << " before";
  EXPECT_FALSE(uart_test::threadWaitsInIoctl(fd, TIOCMIWAIT));
}

using AfterClose = UsbPortTest;

// Line changes and a byte with a parity error reach the driver while the
// port is open, and the reader hands their report over; the main loop runs
// nothing until Close, which runs that hand-over while it waits for the
// reader: no event of the closed opening fires, there or after.
TEST_F(AfterClose, NoEventFiresForChangesAndErrorsQueuedBeforeClose) {
  open();
  const unsigned wakes = serial_test::wakeCount();
  ask(isFtdi() ? "LINES CTS=1 DSR=1 RI=1 DCD=1" : "LINES DSR=1 RI=1 DCD=1");
  ask("DATA 41 parity");
  ASSERT_TRUE(serial_test::waitForWakeAfter(wakes)) << "the reader handed nothing over";
  port.Close();
  ASSERT_EQ(closes, 1);
  pumpFor(500ms);
  EXPECT_TRUE(events.empty()) << describe(events);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(received, "");
  EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace usb_test
