// DTR and RTS as the device sees them: what Open sends, then SetDTR and
// SetRTS, then Close.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "usb_port_fixture.h"

namespace usb_test {
namespace {

using DtrRtsAtDevice = UsbPortTest;

// The wValue of each request that sets DTR and RTS: FTDI's MODEM_CTRL (1;
// low byte the levels, high byte which change), ACM's SET_CONTROL_LINE_STATE
// (22; bit 0 DTR, bit 1 RTS).
std::string modemControls(const std::vector<std::string>& requests) {
  const std::string request = isFtdi() ? "1:" : "22:";
  std::string text;
  for (const std::string& r : requests) {
    if (r.starts_with(request)) text += r.substr(request.size(), 4) + " ";
  }
  return text.empty() ? "none" : text.substr(0, text.size() - 1);
}

struct Levels {
  const char* dtr;
  const char* rts;
};

void expectLevels(const char* when, Levels expected) {
  const auto state = ask("STATE");
  std::printf("[ dtr/rts  ] %s %s: device sees DTR %s RTS %s\n", environment().driver.c_str(), when,
              valueOf(state, "dtr").c_str(), valueOf(state, "rts").c_str());
  std::fflush(stdout);
  EXPECT_EQ(valueOf(state, "dtr"), expected.dtr) << when;
  EXPECT_EQ(valueOf(state, "rts"), expected.rts) << when;
}

TEST_F(DtrRtsAtDevice, LowAfterOpenThenAsSetThenDroppedAtClose) {
  ask("CLEAR");
  open();
  // The kernel raises both at open; the component lowers DTR, then RTS: one
  // short pulse of each. FTDI: both raised (0303), DTR lowered (0100), RTS
  // lowered (0200). ACM: the whole state each time.
  const auto atOpen = ask("REQUESTS");
  std::printf("[ dtr/rts  ] %s requests over Open: %s\n", environment().driver.c_str(), modemControls(atOpen).c_str());
  std::fflush(stdout);
  EXPECT_EQ(modemControls(atOpen), isFtdi() ? "0303 0100 0200" : "0003 0002 0000");
  expectLevels("after Open", {"0", "0"});
  port.SetDTR(true);
  expectLevels("after SetDTR(true)", {"1", "0"});
  port.SetRTS(true);
  expectLevels("after SetRTS(true)", {"1", "1"});
  port.SetDTR(false);
  expectLevels("after SetDTR(false)", {"0", "1"});
  port.SetDTR(true);
  ask("CLEAR");
  port.Close();
  const auto atClose = ask("REQUESTS");
  std::printf("[ dtr/rts  ] %s requests over Close: %s\n", environment().driver.c_str(),
              modemControls(atClose).c_str());
  // The kernel lowers both as the port closes, in one request.
  EXPECT_EQ(modemControls(atClose), isFtdi() ? "0300" : "0000");
  expectLevels("after Close", {"0", "0"});
}

}  // namespace
}  // namespace usb_test
