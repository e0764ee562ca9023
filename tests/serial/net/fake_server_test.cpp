// The component against a scripted server, for what ser2net never does:
// options left unanswered, every command cut byte by byte, sub-negotiations
// too long or garbled, a close in the middle of the negotiation; and the
// server's notifications as the component's events.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "com_error.h"
#include "net_port_fixture.h"
#include "support/fake_server.h"
#include "test_pump.h"

namespace net_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using serial_test::pumpUntil;

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out.push_back(static_cast<char>(v));
  return out;
}

const std::string kDoBinaryOnly = bytes({255, 253, 0, 255, 251, 0});
const std::string kRefuseComPort = bytes({255, 253, 0, 255, 251, 0, 255, 254, 44});

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class FakeServerTest : public NetPortTest {
 protected:
  // Opens the port on server; the time Open took.
  double open(const FakeServer& server) {
    port->SetPort(server.portName());
    const auto start = Clock::now();
    port->Open();
    return millisecondsSince(start);
  }
};

struct Unanswered {
  const char* name;
  std::string greeting;
  Answers answers;
  double mostMs;  // the bound the wait for the missing answers must keep
};

class UnansweredOptions : public FakeServerTest, public ::testing::WithParamInterface<Unanswered> {};

// The port opens after a bounded wait and carries every byte value both
// ways; a server that never answers DTR or a purge costs nothing more.
TEST_P(UnansweredOptions, CostABoundedWaitAndThePortWorks) {
  const Unanswered& c = GetParam();
  const std::string payload = everyByteValue();
  FakeServer server([&](FakeConnection& connection) {
    connection.send(c.greeting);
    const ClientBytes seen = serveUntil(connection, payload, c.answers);
    // The data back, once all of it has come whole.
    connection.send(seen.data.find(payload) != std::string::npos ? escaped(payload) : "incomplete");
    connection.awaitClientClose(10s);
  });
  const double took = open(server);
  std::printf("[ net      ] %s: Open took %.0f ms\n", c.name, took);
  EXPECT_LE(took, c.mostMs);
  ASSERT_TRUE(port->IsOpen());
  port->SetDTR(true);  // never answered either
  port->Send(payload);
  ASSERT_TRUE(receive(payload.size())) << got;
  EXPECT_EQ(got, payload);
}

INSTANTIATE_TEST_SUITE_P(Servers, UnansweredOptions,
                         ::testing::Values(Unanswered{"ComPortOptionUnanswered", kDoBinaryOnly, Answers::None, 1500},
                                           Unanswered{"LineSettingsUnanswered", serverGreeting(), Answers::None, 1500},
                                           Unanswered{"ControlAndPurgeUnanswered", serverGreeting(),
                                                      Answers::LineSettings, 500}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Refusal {
  const char* name;
  std::string sent;  // all the server sends before it closes, or nothing
  bool closes;
  const char* reason;
};

class RefusedNegotiation : public FakeServerTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedNegotiation, OpenFailsAtOnceWithTheReason) {
  const Refusal& c = GetParam();
  FakeServer server([&](FakeConnection& connection) {
    connection.send(c.sent);
    if (c.closes) {
      connection.receiveFor(50ms);
      connection.close();
    } else {
      connection.awaitClientClose(10s);
    }
  });
  port->SetPort(server.portName());
  const auto start = Clock::now();
  try {
    port->Open();
    FAIL() << "Open did not raise";
  } catch (const EComError& e) {
    EXPECT_EQ(e.what(), "TCOMPORT : cannot open " + server.portName() + "\r" + c.reason);
  }
  EXPECT_LE(millisecondsSince(start), 1000);
  EXPECT_FALSE(port->IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Servers, RefusedNegotiation,
                         ::testing::Values(Refusal{"ClosedBeforeAWord", "", true, "Connection reset by peer"},
                                           Refusal{"ClosedInsideTheGreeting", serverGreeting().substr(0, 8), true,
                                                   "Connection reset by peer"},
                                           Refusal{"ComPortOptionRefused", kRefuseComPort, false,
                                                   "Protocol not supported"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The server's whole side, greeting, answers, notifications and data, cut
// into single bytes (or sent whole): the same events with the same status,
// and the same data.
class ServerStream : public FakeServerTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    FakeServerTest::SetUp();
    port->SetOnCTSChanged([this](bool on) { notes.push_back(std::string("CTS ") + (on ? "on" : "off")); });
    port->SetOnDSRChanged([this](bool on) { notes.push_back(std::string("DSR ") + (on ? "on" : "off")); });
    port->SetOnRLSDChanged([this](bool on) { notes.push_back(std::string("RLSD ") + (on ? "on" : "off")); });
    port->SetOnRingChanged([this](bool on) { notes.push_back(std::string("RING ") + (on ? "on" : "off")); });
    port->SetOnError([this](TObject*) { notes.push_back("error"); });
  }
  std::vector<std::string> notes;
};

TEST_P(ServerStream, NotificationsBecomeEventsAndDataStaysWhole) {
  const auto pause = GetParam() ? 1ms : 0ms;
  const std::string data = std::string("a\xff", 2) + "\r\n";
  FakeServer server([&](FakeConnection& connection) {
    connection.send(serverGreeting() + serverReport(107, "\x00"), pause);
    serveUntil(connection, "go", Answers::All);
    // Each notification on its own, the data between them.
    connection.send(serverReport(107, "\x11"), pause);  // CTS on, changed
    connection.send(escaped(data), pause);
    connection.send(serverReport(107, "\x32"), pause);  // DSR on, changed (CTS stays on)
    connection.send(serverReport(107, "\xb8"), pause);  // carrier on, changed
    connection.send(serverReport(107, "\xf0"), pause);  // ringing: a level, not an event
    connection.send(serverReport(107, "\xb4"), pause);  // the ring ended
    connection.send(serverReport(106, "\x08"), pause);  // a framing error
    connection.send(serverReport(107, "\xa1"), pause);  // CTS off, changed
    connection.send("end", pause);
    connection.awaitClientClose(20s);
  });
  open(server);
  ASSERT_TRUE(port->IsOpen());
  port->Send("go");
  const std::vector<std::string> expected = {"CTS on", "DSR on", "RLSD on", "RING off", "error", "CTS off"};
  // Each notification is an event of its own, after the data that came with the first.
  ASSERT_TRUE(pumpUntil([&] { return got.ends_with("end") && notes.size() >= expected.size(); }, 20s))
      << got << " " << notes.size();
  EXPECT_EQ(got, data + "end");
  EXPECT_EQ(notes, expected);
}

INSTANTIATE_TEST_SUITE_P(Cuts, ServerStream, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "ByteByByte" : "Whole"); });

struct BadStream {
  const char* name;
  std::string sent;
};

class MalformedServerStream : public FakeServerTest, public ::testing::WithParamInterface<BadStream> {};

// What the server sends wrongly is dropped; the data after it arrives whole,
// and nothing fires.
TEST_P(MalformedServerStream, IsSkippedAndTheDataAfterItArrives) {
  bool fired = false;
  port->SetOnCTSChanged([&](bool) { fired = true; });
  port->SetOnError([&](TObject*) { fired = true; });
  FakeServer server([&](FakeConnection& connection) {
    connection.send(serverGreeting());
    serveUntil(connection, "go", Answers::All);
    connection.send(GetParam().sent + "after");
    connection.awaitClientClose(10s);
  });
  open(server);
  ASSERT_TRUE(port->IsOpen());
  port->Send("go");
  ASSERT_TRUE(pumpUntil([&] { return got.ends_with("after"); })) << got;
  EXPECT_EQ(got, "after");
  EXPECT_FALSE(fired);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, MalformedServerStream,
    ::testing::Values(
        // 200 bytes of a notification that never ends in time: dropped whole.
        BadStream{"OverlongSubnegotiation", "\xff\xfa\x2c\x6b" + std::string(200, '\x11') + "\xff\xf0"},
        BadStream{"NotificationOfTheWrongLength", "\xff\xfa\x2c\x6b\x11\x11\xff\xf0"},
        BadStream{"ClientCommandFromTheServer", "\xff\xfa\x2c\x07\x11\xff\xf0"},
        BadStream{"EmptySubnegotiation", "\xff\xfa\x2c\xff\xf0"},
        BadStream{"OtherOptionsAndOneByteCommands", "\xff\xfa\x18\x01\xff\xf0\xff\xf1\xff\xf9\xff\xfb\x05"},
        BadStream{"SubnegotiationCutByACommand", "\xff\xfa\x2c\x6b\x11\xff\xfb\x03"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace net_test
