// RFC 2217 from the client's side: the requests as they go on the wire, and
// the server's answers and notifications taken into what is known of its port.
#include <gtest/gtest.h>

#include <string>

#include "net/com_port_option.h"

namespace {

using namespace platform::net;

// Takes ints so that values above 127 need no cast at the call, and builds by push_back so that a
// zero byte stays in the string instead of ending it.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(ComPortOptionTest, RequestsOnTheWire) {
  // 19200 is 0x4B00, sent as four bytes, highest first: 0, 0, 0x4B, 0. Around them stand the
  // Telnet subnegotiation's start (255 250), the option (44), the command (1) and the end (255
  // 240).
  EXPECT_EQ(setBaudrateRequest(19200), bytes({255, 250, 44, 1, 0, 0, 0x4B, 0x00, 255, 240}));
  // 0xFF in the value is doubled: 16777215 baud is 00 FF FF FF.
  EXPECT_EQ(setBaudrateRequest(0xFFFFFF), bytes({255, 250, 44, 1, 0, 255, 255, 255, 255, 255, 255, 255, 240}));
  EXPECT_EQ(comPortRequest(ComPortCommand::SetParity, 3), bytes({255, 250, 44, 3, 3, 255, 240}));
  EXPECT_EQ(comPortRequest(ComPortCommand::SetControl, control::kDtrOn), bytes({255, 250, 44, 5, 8, 255, 240}));
  EXPECT_EQ(comPortRequest(ComPortCommand::PurgeData, purge::kBoth), bytes({255, 250, 44, 12, 3, 255, 240}));
}

// The payload starts at the command byte: the Telnet framing and the option number are already
// stripped, unlike in the requests above.
struct ReportCase {
  const char* name;
  std::string payload;
  ServerReport report;
  int value;  // the notification's byte, -1 when none
};

class ServerReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ServerReportTest, TakenAsItSays) {
  RemotePortState state;
  std::uint8_t value = 0;
  EXPECT_EQ(takeServerReport(GetParam().payload, state, value), GetParam().report);
  // A byte is never negative, so -1 can mark the cases where the value is left unchecked.
  if (GetParam().value >= 0) {
    EXPECT_EQ(value, GetParam().value);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Reports, ServerReportTest,
    ::testing::Values(
        ReportCase{"baud_answer", bytes({101, 0, 0, 0x4B, 0}), ServerReport::Answer, -1},
        ReportCase{"modem_state", bytes({107, 0x31}), ServerReport::ModemState, 0x31},
        ReportCase{"line_state", bytes({106, 0x18}), ServerReport::LineState, 0x18},
        ReportCase{"flow_suspend", bytes({108}), ServerReport::Ignored, -1},
        ReportCase{"mask_answer", bytes({111, 0xFF}), ServerReport::Ignored, -1},
        ReportCase{"empty", "", ServerReport::Malformed, -1},
        ReportCase{"a_clients_command", bytes({1, 0, 0, 0x4B, 0}), ServerReport::Malformed, -1},
        ReportCase{"short_baud", bytes({101, 0, 0x4B}), ServerReport::Malformed, -1},
        ReportCase{"parity_without_value", bytes({103}), ServerReport::Malformed, -1},
        ReportCase{"unknown_command", bytes({140, 1}), ServerReport::Malformed, -1}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(ComPortOptionTest, AnswersFillTheStateOfTheRemotePort) {
  // One state takes all six answers in turn, so an answer that overwrote another's field would
  // show in the checks after the loop.
  RemotePortState state;
  std::uint8_t value = 0;
  // The server answers with the client's command code plus 100: 101 for the baud rate (1), 105 for
  // control (5), 112 for purge (12).
  for (const std::string& answer : {bytes({101, 0, 0, 0x4B, 0}), bytes({102, 8}), bytes({103, 3}), bytes({104, 1}),
                                    bytes({105, control::kDtrOn}), bytes({112, purge::kBoth})}) {
    ASSERT_EQ(takeServerReport(answer, state, value), ServerReport::Answer);
  }
  // Read back highest byte first: 0x4B * 256 = 19200.
  EXPECT_EQ(state.baud, 19200u);
  EXPECT_EQ(state.dataSize, 8);
  EXPECT_EQ(state.parity, 3);
  EXPECT_EQ(state.stopSize, 1);
  EXPECT_EQ(state.control, control::kDtrOn);
  EXPECT_EQ(state.purged, purge::kBoth);
  // A notification leaves the settings as they were.
  EXPECT_EQ(takeServerReport(bytes({107, 0x10}), state, value), ServerReport::ModemState);
  EXPECT_EQ(state.baud, 19200u);
}

}  // namespace
