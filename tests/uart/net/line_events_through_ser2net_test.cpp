// Modem lines changed by the USB test device, reported by ser2net as RFC 2217
// modem-state notifications: each change fires its event once, with the
// level after the change.
//
// ser2net does not wait for the driver's report of a change: it reads the
// lines (TIOCMGET) once a second and notifies what differs from its last
// reading. A change undone before its next reading is never seen, so each
// change here is held until its event has come and a further 1.5 s or more
// (a second report would have come by then). The delay from the device's
// answer (the change made) to the event is printed for each change, and the
// least, the median and the most at the end; it is bounded only loosely.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "usb_through_ser2net.h"

namespace net_guest {
namespace {

using namespace std::chrono_literals;
using usb_test::Line;
using usb_test::LineEvent;

struct DeviceLine {
  const char* name;  // as the device's LINES request names it
  Line line;
};

void PrintTo(const DeviceLine& l, std::ostream* os) { *os << l.name; }

const DeviceLine kFtdiLines[] = {
    {"CTS", Line::CTS},
    {"DSR", Line::DSR},
    {"RI", Line::Ring},
    {"DCD", Line::RLSD},
};
// CDC ACM has no CTS from the device: cdc_acm always reports it on.
const DeviceLine kAcmLines[] = {
    {"DSR", Line::DSR},
    {"RI", Line::Ring},
    {"DCD", Line::RLSD},
};

// One poll of ser2net plus the guest's slowness, with room to spare.
constexpr auto kDelayBound = 4s;

class LineEventsThroughSer2net : public UsbThroughSer2net, public ::testing::WithParamInterface<DeviceLine> {
 protected:
  static std::vector<double>& delays() {
    static std::vector<double> all;
    return all;
  }
  static void TearDownTestSuite() {
    std::vector<double> all = delays();
    if (all.empty()) return;
    std::sort(all.begin(), all.end());
    std::printf("[ delays   ] %s: %zu changes, change to event least %.0f ms, median %.0f ms, most %.0f ms\n",
                usb_test::environment().driver.c_str(), all.size(), all.front(), all[all.size() / 2], all.back());
    std::fflush(stdout);
  }
};

TEST_P(LineEventsThroughSer2net, EachChangeFiresItsEventOnceWithTheLevelAfterIt) {
  const DeviceLine& l = GetParam();
  openQuietly();
  // Each change is held 1.5 s to 2.25 s after its event, a quarter second
  // more each time: the next change then falls at another point of ser2net's
  // one-second cycle, and the delays spread over it instead of settling at
  // one phase.
  const std::chrono::milliseconds holds[] = {1500ms, 1750ms, 2000ms, 2250ms};
  const bool levels[] = {true, false, true, false};
  for (std::size_t step = 0; step < std::size(levels); ++step) {
    const bool level = levels[step];
    usb_test::ask(std::string("LINES ") + l.name + "=" + (level ? "1" : "0"));
    const auto changed = Clock::now();
    const bool arrived = pumpUntil([&] { return !events.empty(); }, kDelayBound + 2s);
    const double delayMs = arrived ? std::chrono::duration<double, std::milli>(lastEventAt - changed).count() : -1.0;
    pumpFor(holds[step]);
    std::printf("[ line     ] %s %s %s: fired %s after %.0f ms\n", usb_test::environment().driver.c_str(), l.name,
                level ? "raised" : "dropped", usb_test::describe(events).c_str(), delayMs);
    std::fflush(stdout);
    ASSERT_TRUE(arrived) << l.name << (level ? " raised" : " dropped") << ": no event";
    delays().push_back(delayMs);
    EXPECT_EQ(events, (std::vector<LineEvent>{{l.line, level}}))
        << l.name << (level ? " raised: " : " dropped: ") << usb_test::describe(events);
    EXPECT_LT(lastEventAt - changed, kDelayBound) << delayMs << " ms";
    EXPECT_EQ(errors, 0);
    events.clear();
  }
}

INSTANTIATE_TEST_SUITE_P(Device, LineEventsThroughSer2net,
                         ::testing::ValuesIn(usb_test::rowsOfThisDevice(kFtdiLines, kAcmLines)),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace net_guest
