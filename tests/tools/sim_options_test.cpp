/*
 * Checks how command-line arguments turn into simulator settings. The parser answers with one of
 * three alternatives: the settings, a request for help, or an error text. Tests of accepted lines
 * go through parseOk and compare fields, while the help and rejection tests look only at which
 * alternative came back.
 */
#include "sim_options.h"

#include <gtest/gtest.h>

namespace tavlo::sim {
namespace {

using std::chrono::milliseconds;

// An error text fails the test but does not stop it: the caller gets default settings and its
// checks go on. A help request also gives defaults, without a failure of its own.
SimOptions parseOk(const std::vector<std::string>& args) {
  auto parsed = parseSimOptions(args);
  if (auto* error = std::get_if<std::string>(&parsed)) ADD_FAILURE() << *error;
  return std::holds_alternative<SimOptions>(parsed) ? std::get<SimOptions>(parsed) : SimOptions{};
}

TEST(SimOptions, DefaultsAreA9600BaudLineWithOneWritePerReply) {
  const SimOptions options = parseOk({});
  EXPECT_TRUE(options.link.empty());
  EXPECT_EQ(options.tracks, defaultTrackList());
  EXPECT_EQ(options.line.baud, 9600);
  EXPECT_TRUE(options.line.pacing);
  EXPECT_EQ(options.line.pieces, 1u);
  EXPECT_FALSE(options.session.silent);
  EXPECT_FALSE(options.session.garbage);
  EXPECT_FALSE(options.hangupAfter);
  EXPECT_FALSE(options.logWrites);
}

TEST(SimOptions, EveryOptionReachesItsSetting) {
  const SimOptions options = parseOk({"--link", "/tmp/x/port", "--tracks=INTRO:95.5", "--baud", "300", "--split", "2",
                                      "--silent", "--garbage", "--hangup-after", "1.5", "--no-pacing", "--log-writes"});
  EXPECT_EQ(options.link, "/tmp/x/port");
  EXPECT_EQ(options.tracks, (TrackList{{"INTRO", milliseconds(95'500)}}));
  EXPECT_EQ(options.line.baud, 300);
  EXPECT_EQ(options.line.pieces, 2u);
  EXPECT_FALSE(options.line.pacing);
  EXPECT_TRUE(options.session.silent);
  EXPECT_TRUE(options.session.garbage);
  EXPECT_EQ(options.hangupAfter, milliseconds(1'500));
  EXPECT_TRUE(options.logWrites);
  // Parsed on its own because --split sets the same field; 0 pieces stands for byte by byte.
  EXPECT_EQ(parseOk({"--byte-by-byte"}).line.pieces, 0u);
}

TEST(SimOptions, HelpWinsOverEverythingElse) {
  EXPECT_TRUE(std::holds_alternative<HelpRequested>(parseSimOptions({"--silent", "--help"})));
  EXPECT_TRUE(std::holds_alternative<HelpRequested>(parseSimOptions({"-h"})));
}

TEST(SimOptions, RejectsBadCommandLines) {
  // The letters in 96OO are capital O, not zeros, so a number with trailing text must fail as a
  // whole.
  const std::vector<std::vector<std::string>> cases = {
      {"--link"},         {"--link", ""},   {"--tracks", "NOPE"}, {"--baud", "0"},
      {"--baud", "96OO"}, {"--split", "0"}, {"--split"},          {"--hangup-after", "soon"},
      {"--silent=yes"},   {"--frobnicate"}, {"--log-writes=1"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
    EXPECT_TRUE(std::holds_alternative<std::string>(parseSimOptions(args)));
  }
}

}  // namespace
}  // namespace tavlo::sim
