// The component asks its port to watch line events only while one of the
// line-event handlers is set: told at Open, before its reader starts, and
// afterwards whenever the first handler is set or the last one unset.
#include <string>

#include "com_port_fixture.h"

namespace {

using serial_test::FakePortTest;

// Sets (or, with set false, unsets) one line-event handler.
using Assign = void (*)(TComPort& port, bool set);

void cts(TComPort& p, bool set) {
  p.SetOnCTSChanged(set ? TStatusChanged([](bool) {}) : nullptr);
}
void dsr(TComPort& p, bool set) {
  p.SetOnDSRChanged(set ? TStatusChanged([](bool) {}) : nullptr);
}
void rlsd(TComPort& p, bool set) {
  p.SetOnRLSDChanged(set ? TStatusChanged([](bool) {}) : nullptr);
}
void ring(TComPort& p, bool set) {
  p.SetOnRingChanged(set ? TStatusChanged([](bool) {}) : nullptr);
}
void error(TComPort& p, bool set) {
  p.SetOnError(set ? TNotifyEvent([](TObject*) {}) : nullptr);
}

struct LineHandler {
  const char* name;
  Assign assign;
};

const LineHandler kLineHandlers[] = {
    {"OnCTSChanged", cts}, {"OnDSRChanged", dsr}, {"OnRLSDChanged", rlsd}, {"OnRingChanged", ring}, {"OnError", error},
};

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

INSTANTIATE_TEST_SUITE_P(Handlers, LineWatchTest, ::testing::ValuesIn(kLineHandlers),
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
