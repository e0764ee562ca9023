// The client's side of telnet's option negotiation: what it asks for, what
// it answers, and that no answer starts a loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/telnet_options.h"
#include "net/telnet_reader.h"

namespace {

using namespace platform::net;

struct Step {
  std::uint8_t verb;
  std::uint8_t option;
  std::string answer;  // what the client must send back
};

struct NegotiationCase {
  const char* name;
  std::vector<Step> steps;
  bool comPort, ourBinary, serverBinary;  // in force at the end
};

class TelnetOptionsTest : public ::testing::TestWithParam<NegotiationCase> {};

TEST_P(TelnetOptionsTest, AnswersEachStepAndEndsInTheRightState) {
  TelnetOptions options;
  const std::string opening = options.opening();
  EXPECT_EQ(opening, negotiation(kWill, kOptionBinary) + negotiation(kWill, kOptionSuppressGoAhead) +
                         negotiation(kWill, kOptionComPort) + negotiation(kDo, kOptionBinary) +
                         negotiation(kDo, kOptionSuppressGoAhead));
  EXPECT_FALSE(options.oursSettled(kOptionComPort));
  for (const Step& step : GetParam().steps)
    EXPECT_EQ(options.answer(step.verb, step.option), step.answer) << int(step.verb) << " " << int(step.option);
  EXPECT_EQ(options.ours(kOptionComPort), GetParam().comPort);
  EXPECT_EQ(options.ours(kOptionBinary), GetParam().ourBinary);
  EXPECT_EQ(options.servers(kOptionBinary), GetParam().serverBinary);
}

const std::string kNone;

INSTANTIATE_TEST_SUITE_P(
    Negotiations, TelnetOptionsTest,
    ::testing::Values(
        // ser2net's greeting: our requests answered (no reply), its own offers
        // of echo refused, its request not to echo already in force.
        NegotiationCase{"Ser2netGreeting",
                        {{kWill, kOptionSuppressGoAhead, kNone},
                         {kDo, kOptionSuppressGoAhead, kNone},
                         {kWill, 1, negotiation(kDont, 1)},
                         {kDont, 1, kNone},
                         {kDo, kOptionBinary, kNone},
                         {kWill, kOptionBinary, kNone},
                         {kDo, kOptionComPort, kNone}},
                        true,
                        true,
                        true},
        // An answer repeated is not answered again (no loop).
        NegotiationCase{"RepeatsIgnored",
                        {{kDo, kOptionComPort, kNone},
                         {kDo, kOptionComPort, kNone},
                         {kWill, kOptionBinary, kNone},
                         {kWill, kOptionBinary, kNone}},
                        true,
                        false,
                        true},
        NegotiationCase{
            "Refusals", {{kDont, kOptionComPort, kNone}, {kWont, kOptionBinary, kNone}}, false, false, false},
        // Turned on, then off by the server: confirmed once.
        NegotiationCase{"TurnedOff",
                        {{kDo, kOptionBinary, kNone},
                         {kDont, kOptionBinary, negotiation(kWont, kOptionBinary)},
                         {kDont, kOptionBinary, kNone}},
                        false,
                        false,
                        false},
        // The server asks for what we want before our request reached it.
        NegotiationCase{"UnaskedOptionsOfOthers",
                        {{kDo, 24, negotiation(kWont, 24)},
                         {kWill, kOptionComPort, negotiation(kDont, kOptionComPort)},
                         {kWont, 24, kNone}},
                        false,
                        false,
                        false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TelnetData, CrGetsANulUntilBinaryAndIacIsDoubled) {
  const std::string data("a\r\n\xff\r", 5);
  std::string binary, text;
  appendData(data, binary, true);
  appendData(data, text, false);
  EXPECT_EQ(binary, std::string("a\r\n\xff\xff\r", 6));
  EXPECT_EQ(text, std::string("a\r\0\n\xff\xff\r\0", 8));
  // Bytes that left whole, for every cut of what was sent.
  const std::vector<std::size_t> wholeBinary = {0, 1, 2, 3, 3, 4, 5};
  const std::vector<std::size_t> wholeText = {0, 1, 1, 2, 3, 3, 4, 4, 5};
  for (std::size_t sent = 0; sent <= binary.size(); ++sent)
    EXPECT_EQ(dataBytesIn(data, sent, true), wholeBinary[sent]) << sent;
  for (std::size_t sent = 0; sent <= text.size(); ++sent)
    EXPECT_EQ(dataBytesIn(data, sent, false), wholeText[sent]) << sent;
}

}  // namespace
