// The telnet reader: data bytes and commands come out the same whether the
// peer's bytes arrive in one read or a byte at a time, and what the writing
// side escapes reads back unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/telnet_reader.h"

namespace {

using namespace platform::net;

// Commands as text, in order: "WILL 44", "SB 44 6b01", ...
struct Recorder : TelnetCommands {
  std::vector<std::string> seen;
  void negotiation(std::uint8_t verb, std::uint8_t option) override {
    const char* name = verb == kWill ? "WILL" : verb == kWont ? "WONT" : verb == kDo ? "DO" : "DONT";
    seen.push_back(std::string(name) + " " + std::to_string(option));
  }
  void subnegotiation(std::uint8_t option, std::string_view payload) override {
    std::string hex;
    for (const char c : payload) {
      static const char* const kDigits = "0123456789abcdef";
      hex += kDigits[static_cast<std::uint8_t>(c) >> 4];
      hex += kDigits[static_cast<std::uint8_t>(c) & 15];
    }
    seen.push_back("SB " + std::to_string(option) + " " + hex);
  }
};

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out.push_back(static_cast<char>(v));
  return out;
}

struct ReadCase {
  const char* name;
  std::string input;
  bool binary;
  std::string data;
  std::vector<std::string> commands;
};

class TelnetReaderTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TelnetReaderTest, WholeAndByteByByteGiveTheSameDataAndCommands) {
  const ReadCase& row = GetParam();
  for (const bool split : {false, true}) {
    TelnetReader reader;
    reader.setPeerSendsBinary(row.binary);
    Recorder commands;
    std::string data;
    if (split) {
      for (const char c : row.input) reader.feed(std::string_view(&c, 1), data, commands);
    } else {
      reader.feed(row.input, data, commands);
    }
    EXPECT_EQ(data, row.data) << (split ? "byte by byte" : "in one read");
    EXPECT_EQ(commands.seen, row.commands) << (split ? "byte by byte" : "in one read");
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Streams, TelnetReaderTest,
    ::testing::Values(
        ReadCase{"plain_data", "abc", true, "abc", {}},
        ReadCase{"doubled_iac_is_one_data_byte", bytes({'a', 255, 255, 'b'}), true, bytes({'a', 255, 'b'}), {}},
        ReadCase{"negotiations_between_data", bytes({'a', 255, 251, 44, 'b', 255, 253, 0, 'c'}), true, "abc", {"WILL 44", "DO 0"}},
        ReadCase{"subnegotiation_with_a_doubled_iac", bytes({255, 250, 44, 101, 0, 0, 255, 255, 255, 240, 'x'}), true, "x", {"SB 44 650000ff"}},
        ReadCase{"one_byte_commands_are_skipped", bytes({'a', 255, 241, 'b', 255, 249}), true, "ab", {}},
        ReadCase{"a_command_ends_an_unfinished_subnegotiation", bytes({255, 250, 44, 7, 255, 251, 3, 'z'}), true, "z", {"WILL 3"}},
        ReadCase{"cr_nul_is_cr_before_binary", bytes({'a', 13, 0, 'b', 13, 10}), false, bytes({'a', 13, 'b', 13, 10}), {}},
        ReadCase{"cr_nul_stays_in_binary", bytes({13, 0}), true, bytes({13, 0}), {}},
        ReadCase{"every_byte_value_doubled_where_iac", [] { std::string s; for (int v = 0; v < 256; ++v) { s.push_back(static_cast<char>(v)); if (v == 255) s.push_back(static_cast<char>(v)); } return s; }(), true,
                 [] { std::string s; for (int v = 0; v < 256; ++v) s.push_back(static_cast<char>(v)); return s; }(), {}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(TelnetReaderTest, SubnegotiationLongerThanTheBoundIsDroppedAndReadingGoesOn) {
  TelnetReader reader;
  Recorder commands;
  std::string data;
  std::string input = bytes({255, 250, 44});
  input.append(TelnetReader::kMostSubnegotiation + 1, 'x');
  input += bytes({255, 240, 'a', 255, 250, 44, 107, 1, 255, 240});
  reader.feed(input, data, commands);
  EXPECT_EQ(data, "a");
  EXPECT_EQ(commands.seen, std::vector<std::string>{"SB 44 6b01"});
}

TEST(TelnetWriterTest, EscapedDataReadsBackUnchanged) {
  std::string sent;
  for (int v = 0; v < 256; ++v) sent.push_back(static_cast<char>(v));
  sent += bytes({255, 255, 13, 0, 13, 10});
  std::string wire;
  appendEscaped(sent, wire);
  EXPECT_EQ(wire.size(), sent.size() + 3);
  TelnetReader reader;
  reader.setPeerSendsBinary(true);
  Recorder commands;
  std::string data;
  reader.feed(wire, data, commands);
  EXPECT_EQ(data, sent);
  EXPECT_TRUE(commands.seen.empty());
}

TEST(TelnetWriterTest, SubnegotiationDoublesTheIacsOfItsPayload) {
  EXPECT_EQ(subnegotiation(44, bytes({1, 0, 0, 255, 0})), bytes({255, 250, 44, 1, 0, 0, 255, 255, 0, 255, 240}));
  EXPECT_EQ(negotiation(kWill, kOptionComPort), bytes({255, 251, 44}));
}

}  // namespace
