// Modem lines driven from the device's side: each change the driver counts
// fires its event once; a burst of toggles is counted whole by the driver
// and leaves the component in step; nothing fires after Close.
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

struct DeviceLine {
  const char* name;  // as the device's LINES request names it
  Line line;
  int tiocm;
  CounterField counter;
  // cdc_acm counts RI for every notification that has it set, and none for
  // its drop: a drop fires nothing, and a burst counts the raises only.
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
    {"DSR", Line::DSR, TIOCM_DSR, &InterruptCounts::dsr},
    {"RI", Line::Ring, TIOCM_RI, &InterruptCounts::rng, false},
    {"DCD", Line::RLSD, TIOCM_CD, &InterruptCounts::dcd},
};

void PrintTo(const DeviceLine& l, std::ostream* os) { *os << l.name; }

class LineEvents : public UsbPortTest, public ::testing::WithParamInterface<DeviceLine> {};

// Status is the inverse of the line in the sample the reader took as it armed
// its wait, which is the level after the change as long as the driver
// reported every change before it. cdc_acm does not report RI's drop: at the
// next ring the reader's sample still shows RI on, and Status is false.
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

// The driver counts every toggle; the component may join changes that come
// between two of its reports into one event. The Status of the burst's last
// event is the inverse of a sample taken during the burst, so it is not
// checked; the line's level after the burst and the next change's event are.
TEST_P(LineEvents, ManyQuickTogglesAreCountedAndTheNextChangeStillFires) {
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
  std::printf("[ burst    ] %s %s: %d toggles, driver counted %d, %s fired %zu time(s)\n", environment().driver.c_str(),
              l.name, kToggles, (*after).*l.counter - (*before).*l.counter, eventName(l.line), events.size());
  std::fflush(stdout);
  EXPECT_EQ((*after).*l.counter - (*before).*l.counter, l.countsDrops ? kToggles : (kToggles + 1) / 2);
  EXPECT_EQ(fired, static_cast<int>(events.size())) << "events of other lines: " << describe(events);
  EXPECT_LE(fired, kToggles);
  EXPECT_TRUE(modemBits(fd).value_or(0) & l.tiocm) << "the line ends raised";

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
