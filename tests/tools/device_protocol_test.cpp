/*
 * Checks how a byte stream is cut into commands: a parser takes one byte at a time and returns a
 * command once it is complete. A table feeds whole streams to a fresh parser and compares the
 * collected commands, and a separate test follows the waiting state between a command code and its
 * argument.
 */
#include "device_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavlo::sim {
namespace {

struct ParserCase {
  const char* name;
  std::string bytes;
  // The commands in stream order, each as code, argument and whether the code is known. A command
  // still waiting for its argument is not listed.
  std::vector<Command> expected;
};

// Test names and failures show the case by its name.
void PrintTo(const ParserCase& c, std::ostream* os) { *os << c.name; }

class CommandParserTest : public testing::TestWithParam<ParserCase> {};

TEST_P(CommandParserTest, TurnsTheByteStreamIntoCommands) {
  CommandParser parser;
  std::vector<Command> commands;
  // The cast matters where char is signed: 0xFF would otherwise be a negative value rather than
  // the byte 255.
  for (char c : GetParam().bytes)
    if (auto command = parser.feed(static_cast<std::uint8_t>(c))) commands.push_back(*command);
  EXPECT_EQ(commands, GetParam().expected);
}

// D, E, V and M take the next byte whatever it is, so "VSO" is V with argument 'S' and then O, not
// three commands. An unknown byte yields a command marked unknown and takes no argument, so the
// stream is back in step at the next byte.
INSTANTIATE_TEST_SUITE_P(
    Streams, CommandParserTest,
    testing::Values(ParserCase{"PlainCommands",
                               "OZ!HBXSTI",
                               {{'O', {}, true},
                                {'Z', {}, true},
                                {'!', {}, true},
                                {'H', {}, true},
                                {'B', {}, true},
                                {'X', {}, true},
                                {'S', {}, true},
                                {'T', {}, true},
                                {'I', {}, true}}},
                    ParserCase{"EveryArgumentCommandTakesTheNextByte",
                               "D\x0C"
                               "E\x01"
                               "V\xFF"
                               "M\x23",
                               {{'D', 0x0C, true}, {'E', 0x01, true}, {'V', 0xFF, true}, {'M', 0x23, true}}},
                    // An argument equal to a command code is still an argument.
                    ParserCase{"ArgumentThatLooksLikeACommand", "VSO", {{'V', 'S', true}, {'O', {}, true}}},
                    ParserCase{"ArgumentZero", std::string("D\0S", 3), {{'D', 0x00, true}, {'S', {}, true}}},
                    ParserCase{
                        "UnknownBytesStandAlone", "q\xFFO", {{'q', {}, false}, {0xFF, {}, false}, {'O', {}, true}}},
                    ParserCase{"LowerCaseIsNoCommand", "s", {{'s', {}, false}}},
                    ParserCase{"CommandWithoutItsArgumentYet", "SD", {{'S', {}, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandParser, ArgumentArrivingLaterCompletesThePendingCommand) {
  CommandParser parser;
  // No command comes out yet, and the code must be kept across calls, because the argument may
  // arrive in a separate write.
  EXPECT_FALSE(parser.feed('E'));
  EXPECT_TRUE(parser.awaitingArgument());
  EXPECT_EQ(parser.feed(0x03), (Command{'E', 0x03, true}));
  EXPECT_FALSE(parser.awaitingArgument());
}

}  // namespace
}  // namespace tavlo::sim
