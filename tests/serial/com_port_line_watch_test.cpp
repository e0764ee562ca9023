// The component asks its port to watch line events only while one of the
// line-event handlers is set: told at Open, before its reader starts, and
// afterwards whenever the first handler is set or the last one unset.
#include <functional>
#include <string>
#include <vector>

#include "com_port_fixture.h"

namespace {

using serial_test::FakePortTest;

struct LineHandler {
  const char* name;
  std::function<void(TComPort&, bool set)> assign;
};

const std::vector<LineHandler>& lineHandlers() {
  static const std::vector<LineHandler> handlers = {
      {"OnCTSChanged", [](TComPort& p, bool set) { p.SetOnCTSChanged(set ? TStatusChanged([](bool) {}) : nullptr); }},
      {"OnDSRChanged", [](TComPort& p, bool set) { p.SetOnDSRChanged(set ? TStatusChanged([](bool) {}) : nullptr); }},
      {"OnRLSDChanged", [](TComPort& p, bool set) { p.SetOnRLSDChanged(set ? TStatusChanged([](bool) {}) : nullptr); }},
      {"OnRingChanged", [](TComPort& p, bool set) { p.SetOnRingChanged(set ? TStatusChanged([](bool) {}) : nullptr); }},
      {"OnError", [](TComPort& p, bool set) { p.SetOnError(set ? TNotifyEvent([](TObject*) {}) : nullptr); }},
  };
  return handlers;
}

class LineWatchTest : public FakePortTest, public ::testing::WithParamInterface<LineHandler> {};

TEST_P(LineWatchTest, WatchingFollowsTheHandler) {
  port->Open();
  fake.clearCalls();
  GetParam().assign(*port, true);
  GetParam().assign(*port, true);  // replaced: still watched, nothing to tell
  GetParam().assign(*port, false);
  EXPECT_EQ(fake.calls(), (Strings{"watchLines 1", "watchLines 0"}));

  GetParam().assign(*port, true);
  port->Close();
  fake.clearCalls();
  port->Open();
  EXPECT_EQ(fake.calls().back(), "watchLines 1 before waits");
}

INSTANTIATE_TEST_SUITE_P(Handlers, LineWatchTest, ::testing::ValuesIn(lineHandlers()),
                         [](const auto& info) { return std::string(info.param.name); });

// With several handlers set, the watching stops only with the last; a closed
// component tells nobody.
using SeveralLineHandlersTest = FakePortTest;

TEST_F(SeveralLineHandlersTest, WatchingStopsWithTheLastHandler) {
  port->SetOnCTSChanged([](bool) {});
  port->Open();
  port->SetOnError([](TObject*) {});
  port->Close();
  fake.clearCalls();
  port->SetOnCTSChanged(nullptr);
  EXPECT_TRUE(fake.calls().empty());
  port->Open();
  fake.clearCalls();
  port->SetOnError(nullptr);
  EXPECT_EQ(fake.calls(), (Strings{"watchLines 0"}));
}

}  // namespace
