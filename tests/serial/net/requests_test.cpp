// What the component asks of a serial port server, request by request, and
// what it then reports of the server's answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net_port_fixture.h"
#include "posix/serial_device.h"
#include "posix/stop_event.h"
#include "support/fake_server.h"

namespace net_test {
namespace {

std::string request(int command, std::initializer_list<int> value) {
  std::string out(1, static_cast<char>(command));
  for (const int v : value) out.push_back(static_cast<char>(v));
  return out;
}

using ServerRequests = NetPortTest;

// Open: the notifications asked for, the reader's own settings, the purge and
// both lines down, then the owner's settings; then the owner's DTR and RTS.
TEST_F(ServerRequests, OpenAndTheLinesSendEachRequestInOrder) {
  ClientBytes seen;
  std::atomic<bool> served{false};
  FakeServer server([&](FakeConnection& connection) {
    connection.send(serverGreeting());
    seen = serveUntil(connection, "go", Answers::All);
    served = true;  // seen is the test's from here on
    connection.awaitClientClose(std::chrono::seconds(10));
  });
  port->SetPort(server.portName());
  port->SetBaud(19200);
  port->SetParity(ptEVEN);
  port->Open();
  ASSERT_TRUE(port->IsOpen());
  port->SetDTR(true);
  port->SetRTS(true);
  port->SetRTS(false);
  port->Send("go");
  port->Close();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!served && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(served) << "the server never saw the data";
  const std::vector<std::string> expected = {
      request(10, {0x1e}),                   // line state: break, framing, parity, overrun
      request(11, {0xff}),                   // modem state: every line and change
      request(1, {0x00, 0x00, 0x25, 0x80}),  // 9600 8E1, no flow control: the reader's own
      request(2, {8}),
      request(3, {3}),
      request(4, {1}),
      request(5, {1}),
      request(12, {3}),                      // purge both ways
      request(5, {9}),                       // DTR off
      request(5, {12}),                      // RTS off
      request(1, {0x00, 0x00, 0x4b, 0x00}),  // 19200 8E1: the owner's
      request(2, {8}),
      request(3, {3}),
      request(4, {1}),
      request(5, {1}),
      request(5, {8}),   // DTR on
      request(5, {11}),  // RTS on
      request(5, {12}),  // RTS off
  };
  EXPECT_EQ(seen.requests, expected);
  EXPECT_EQ(seen.data, "go");
}

struct DcbCase {
  const char* name;
  platform::Dcb asked;
  std::string parityAnswer;  // empty: left unanswered
  platform::Dcb reported;
};

class ReportedLineSettings : public ::testing::TestWithParam<DcbCase> {};

// A server answers with what its port took, which may differ from what was
// asked (a rate it rounds); a value it leaves unanswered is reported as asked.
TEST_P(ReportedLineSettings, AreTheServersAnswers) {
  const DcbCase& c = GetParam();
  const auto answer = [&](std::string_view payload) -> std::string {
    if (payload[0] == 1) return serverReport(101, std::string("\x00\x00\x4b\x00", 4));  // 19200, whatever was asked
    if (payload[0] == 3) return c.parityAnswer.empty() ? "" : serverReport(103, c.parityAnswer);
    return agreeing(Answers::All)(payload);
  };
  FakeServer server([&](FakeConnection& connection) {
    connection.send(serverGreeting());
    serveUntil(connection, "", answer, std::chrono::seconds(3));
  });
  platform::StopEvent event;
  int error = 0;
  const std::string name = server.portName();
  auto device = platform::serialBackend().open(name, event, error);
  ASSERT_TRUE(device) << platform::systemErrorText(error);
  ASSERT_TRUE(device->setState(c.asked));
  platform::Dcb reported;
  ASSERT_TRUE(device->getState(reported));
  EXPECT_EQ(reported.BaudRate, c.reported.BaudRate);
  EXPECT_EQ(reported.ByteSize, c.reported.ByteSize);
  EXPECT_EQ(reported.Parity, c.reported.Parity);
  EXPECT_EQ(reported.StopBits, c.reported.StopBits);
}

INSTANTIATE_TEST_SUITE_P(Answers, ReportedLineSettings,
                         ::testing::Values(DcbCase{"AllAnswered",
                                                   {19200, 7, platform::ODDPARITY, platform::TWOSTOPBITS, 1},
                                                   std::string(1, '\x02'),
                                                   {19200, 7, platform::ODDPARITY, platform::TWOSTOPBITS, 1}},
                                           DcbCase{"RateRounded",
                                                   {19000, 8, platform::MARKPARITY, platform::ONESTOPBIT, 1},
                                                   std::string(1, '\x04'),
                                                   {19200, 8, platform::MARKPARITY, platform::ONESTOPBIT, 1}},
                                           DcbCase{"ParityOtherThanAsked",
                                                   {19200, 8, platform::SPACEPARITY, platform::ONESTOPBIT, 1},
                                                   std::string(1, '\x01'),
                                                   {19200, 8, platform::NOPARITY, platform::ONESTOPBIT, 1}},
                                           DcbCase{"ParityUnanswered",
                                                   {19200, 8, platform::EVENPARITY, platform::ONE5STOPBITS, 1},
                                                   "",
                                                   {19200, 8, platform::EVENPARITY, platform::ONE5STOPBITS, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace net_test
