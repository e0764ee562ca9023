#include "sim_options.h"

#include <gtest/gtest.h>

namespace tavlo::sim {
namespace {

using std::chrono::milliseconds;

SimOptions parse_ok(const std::vector<std::string>& args) {
  auto parsed = parse_sim_options(args);
  if (auto* error = std::get_if<std::string>(&parsed)) ADD_FAILURE() << *error;
  return std::holds_alternative<SimOptions>(parsed) ? std::get<SimOptions>(parsed) : SimOptions{};
}

TEST(SimOptions, DefaultsAreA9600BaudLineWithOneWritePerReply) {
  const SimOptions options = parse_ok({});
  EXPECT_TRUE(options.link.empty());
  EXPECT_EQ(options.tracks, default_track_list());
  EXPECT_EQ(options.line.baud, 9600);
  EXPECT_TRUE(options.line.pacing);
  EXPECT_EQ(options.line.pieces, 1u);
  EXPECT_FALSE(options.session.silent);
  EXPECT_FALSE(options.session.garbage);
  EXPECT_FALSE(options.hangup_after);
}

TEST(SimOptions, EveryOptionReachesItsSetting) {
  const SimOptions options = parse_ok({"--link", "/tmp/x/port", "--tracks=INTRO:95.5", "--baud", "300", "--split", "2",
                                       "--silent", "--garbage", "--hangup-after", "1.5", "--no-pacing"});
  EXPECT_EQ(options.link, "/tmp/x/port");
  EXPECT_EQ(options.tracks, (TrackList{{"INTRO", milliseconds(95'500)}}));
  EXPECT_EQ(options.line.baud, 300);
  EXPECT_EQ(options.line.pieces, 2u);
  EXPECT_FALSE(options.line.pacing);
  EXPECT_TRUE(options.session.silent);
  EXPECT_TRUE(options.session.garbage);
  EXPECT_EQ(options.hangup_after, milliseconds(1'500));
  EXPECT_EQ(parse_ok({"--byte-by-byte"}).line.pieces, 0u);
}

TEST(SimOptions, HelpWinsOverEverythingElse) {
  EXPECT_TRUE(std::holds_alternative<HelpRequested>(parse_sim_options({"--silent", "--help"})));
  EXPECT_TRUE(std::holds_alternative<HelpRequested>(parse_sim_options({"-h"})));
}

TEST(SimOptions, RejectsBadCommandLines) {
  const std::vector<std::vector<std::string>> cases = {
      {"--link"},       {"--link", ""}, {"--tracks", "NOPE"},       {"--baud", "0"},  {"--baud", "96OO"},
      {"--split", "0"}, {"--split"},    {"--hangup-after", "soon"}, {"--silent=yes"}, {"--frobnicate"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_sim_options(args)));
  }
}

}  // namespace
}  // namespace tavlo::sim
