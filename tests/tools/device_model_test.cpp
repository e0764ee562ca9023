/*
 * Checks a simulated track player by sending it command bytes and comparing its replies, getters
 * and exceptions with values worked out by hand. Fixture tests pass bytes through a parser into
 * one model, whose clock reads a member variable, so playing time passes only when a test moves
 * that variable. Two tables drive this path: one reads the status reply after a byte string, the
 * other alternates bytes and waits and then asks the model directly. The tests after them cover
 * reply layouts, rejections and the track lists the constructor refuses, often handing commands
 * straight to the model.
 */
#include "device_model.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace tavlo::sim {
namespace {

using std::chrono::milliseconds;
using Bytes = std::vector<std::uint8_t>;

// Three tracks of 10 s, 20 s and 5 s: short enough to reason about by hand.
TrackList threeTracks() {
  // The lengths differ, so a remaining time also tells which track is current. The second name is
  // longer than the name reply can hold, which the name tests rely on. One pass through the list
  // takes 35 s.
  return {{"INTRO", milliseconds(10'000)}, {"SONG_LONGNAME", milliseconds(20'000)}, {"END", milliseconds(5'000)}};
}

// A model on a clock that moves only when the test says so, fed with the
// same bytes the panel would put on the line.
class DeviceModelTest : public testing::Test {
 protected:
  // The clock lambda captures the fixture and reads now_ at each call, so a later wait() is seen
  // without telling the model.
  explicit DeviceModelTest(TrackList tracks = threeTracks()) : model_(std::move(tracks), [this] { return now_; }) {}

  // Sends the bytes; returns the reply to the last complete command.
  Bytes send(const std::string& bytes) {
    // Overwritten by each complete command, so a command without a reply after a request leaves
    // this empty: "SO" would return nothing, "OS" the status.
    Bytes reply;
    // The parser is a member, so a command still waiting for its argument at the end of one call
    // takes the first byte of the next call as that argument.
    for (char c : bytes)
      if (auto command = parser_.feed(static_cast<std::uint8_t>(c))) reply = model_.handle(*command).reply;
    return reply;
  }

  // Only moves the clock. The model is not called here, so it has to catch up with the elapsed
  // time when it is next asked.
  void wait(milliseconds time) { now_ += time; }

  // Must stay declared before model_, whose clock reads it: members are initialised in declaration
  // order. The start is not zero, so a model that took its clock to begin at zero would give wrong
  // times.
  milliseconds now_{123'456};
  CommandParser parser_;
  DeviceModel model_;
};

// ---- What each command does, seen through the status reply ----

struct CommandCase {
  const char* name;
  // A std::string rather than a pointer, because an argument may be a zero byte, which would end a
  // C string early.
  std::string bytes;                   // sent at power-on, then "S"
  // In the first byte 0x80 means playing, 0x40 means error and the low six bits hold the mode.
  // Playing with mode 0x21 therefore gives 0xA1, and playing with an error gives 0xC0.
  std::array<std::uint8_t, 4> status;  // status byte, volume, track, track count
};

// Test names and failures show the case by its name.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandEffect : public DeviceModelTest, public testing::WithParamInterface<CommandCase> {};

TEST_P(CommandEffect, ShowsInTheStatusReply) {
  // The bytes must end with a complete command. Otherwise the "S" sent below would be swallowed as
  // the missing argument and no status would come back.
  send(GetParam().bytes);
  const auto& s = GetParam().status;
  EXPECT_EQ(send("S"), (Bytes{s[0], s[1], s[2], s[3]}));
}

// Some literals are split because a hex escape takes in as many hex digits as follow it: "\x02D"
// would be one escape, not the byte 2 and the letter D. Arguments of zero need the explicit length
// for the same byte to survive. In ResetStartsAtTheStartTrack, "D" 3 selects track 3, "B" makes it
// the start track, "D" 1 moves away, and "X" returns to 3 instead of 1.
INSTANTIATE_TEST_SUITE_P(Commands, CommandEffect,
                         testing::Values(CommandCase{"PowerOn", "", {0x00, 64, 1, 3}},
                                         CommandCase{"Play", "O", {0x80, 64, 1, 3}},
                                         CommandCase{"PauseAfterPlay", "O!", {0x00, 64, 1, 3}},
                                         CommandCase{"StopAfterPlay", "OH", {0x00, 64, 1, 3}},
                                         CommandCase{"NextTrackPlaysIt", "Z", {0x80, 64, 2, 3}},
                                         CommandCase{"NextTrackAfterTheLastIsTheFirst", "D\x03Z", {0x80, 64, 1, 3}},
                                         CommandCase{"GoToTrackCuesItStopped", "OD\x02", {0x00, 64, 2, 3}},
                                         CommandCase{"GoToTrackAndPlay", "E\x03", {0x80, 64, 3, 3}},
                                         CommandCase{"GoToTrackZeroIsAnError", std::string("D\0", 2), {0x40, 64, 1, 3}},
                                         CommandCase{"GoBeyondTheListIsAnError", "E\x04", {0x40, 64, 1, 3}},
                                         CommandCase{"ErrorLeavesTrackAndPlayAlone",
                                                     "E\x02"
                                                     "D\x09",
                                                     {0xC0, 64, 2, 3}},
                                         CommandCase{"NextValidCommandClearsTheError", "D\x09O", {0x80, 64, 1, 3}},
                                         CommandCase{"RequestsDoNotClearTheError", "D\x09STI", {0x40, 64, 1, 3}},
                                         CommandCase{"UnknownBytesDoNotClearTheError", "D\x09q\xFF", {0x40, 64, 1, 3}},
                                         CommandCase{"Volume", "V\x7F", {0x00, 127, 1, 3}},
                                         CommandCase{"VolumeAbove127IsAnError", "V\x10V\x80", {0x40, 16, 1, 3}},
                                         CommandCase{"ArgumentThatLooksLikeACommand", "VO", {0x00, 'O', 1, 3}},
                                         CommandCase{"Mode", "M\x23", {0x23, 64, 1, 3}},
                                         CommandCase{"ModeTakesOnlyTheLowSixBits", "M\xFF", {0x3F, 64, 1, 3}},
                                         CommandCase{"ModeAndPlayTogether", "M\x21O", {0xA1, 64, 1, 3}},
                                         CommandCase{"ResetRestoresPowerOn",
                                                     "V\x10"
                                                     "M\x01"
                                                     "E\x03"
                                                     "X",
                                                     {0x00, 64, 1, 3}},
                                         CommandCase{"ResetClearsTheError", "D\x09X", {0x00, 64, 1, 3}},
                                         CommandCase{"ResetStartsAtTheStartTrack",
                                                     "D\x03"
                                                     "BD\x01X",
                                                     {0x00, 64, 3, 3}},
                                         CommandCase{"StartTrackAloneMovesNothing",
                                                     "D\x02"
                                                     "B",
                                                     {0x00, 64, 2, 3}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The remaining time, driven by the injected clock ----

struct Step {
  std::string bytes;
  // Passes after the bytes have been handled, so the wait of the last step still counts towards
  // the expected result.
  milliseconds thenWait;
};

struct TimeCase {
  const char* name;
  std::vector<Step> steps;
  int track;
  bool playing;
  // Time left in the track that is current at the end, not in the one the steps began with.
  milliseconds remaining;
};

// Test names and failures show the case by its name.
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class TimeCountdown : public DeviceModelTest, public testing::WithParamInterface<TimeCase> {};

TEST_P(TimeCountdown, FollowsPlayPauseAndTrackEnds) {
  // An empty byte string sends nothing, so such a step is a pure wait.
  for (const Step& step : GetParam().steps) {
    send(step.bytes);
    wait(step.thenWait);
  }
  // Nothing has called the model since the last wait, so this getter must itself account for track
  // ends that passed meanwhile. In EndWithContinuePlaysTheNext it has to answer 2 straight away.
  EXPECT_EQ(model_.trackNumber(), GetParam().track);
  EXPECT_EQ(model_.playing(), GetParam().playing);
  EXPECT_EQ(model_.remaining(), GetParam().remaining);
}

// Mode bit 0x01 continues with the next track, 0x02 repeats the current one, and with both set the
// repeat wins. A track ends as soon as its full length has played: 10 s of INTRO without a mode is
// already stopped and rewound. Time beyond an end carries over: 36 s with continue is 10 + 20 + 5
// for the whole list and 1 s of INTRO again, leaving 9 s. With loop, 40.3 s is two runs of 20 s
// plus 0.3 s, leaving 19.7 s.
INSTANTIATE_TEST_SUITE_P(
    Clock, TimeCountdown,
    testing::Values(
        TimeCase{"StandsStillWhileStopped", {{"", milliseconds(60'000)}}, 1, false, milliseconds(10'000)},
        TimeCase{"CountsDownWhilePlaying", {{"O", milliseconds(2'500)}}, 1, true, milliseconds(7'500)},
        TimeCase{"PauseHoldsThePosition",
                 {{"O", milliseconds(1'000)}, {"!", milliseconds(5'000)}},
                 1,
                 false,
                 milliseconds(9'000)},
        TimeCase{"PlayResumesAfterPause",
                 {{"O", milliseconds(1'000)}, {"!", milliseconds(5'000)}, {"O", milliseconds(500)}},
                 1,
                 true,
                 milliseconds(8'500)},
        TimeCase{"StopRewinds", {{"O", milliseconds(3'000)}, {"H", milliseconds(0)}}, 1, false, milliseconds(10'000)},
        TimeCase{"GoToTrackRewinds",
                 {{"O", milliseconds(3'000)}, {"E\x01", milliseconds(0)}},
                 1,
                 true,
                 milliseconds(10'000)},
        TimeCase{"RejectedGoToKeepsCounting",
                 {{"O", milliseconds(3'000)}, {"E\x07", milliseconds(1'000)}},
                 1,
                 true,
                 milliseconds(6'000)},
        TimeCase{"EndWithoutModeStopsRewound", {{"O", milliseconds(10'000)}}, 1, false, milliseconds(10'000)},
        TimeCase{"EndWithContinuePlaysTheNext", {{"M\x01O", milliseconds(11'500)}}, 2, true, milliseconds(18'500)},
        TimeCase{"ContinueAfterTheLastPlaysTheFirst",
                 {{"M\x01"
                   "E\x03",
                   milliseconds(5'250)}},
                 1,
                 true,
                 milliseconds(9'750)},
        TimeCase{"EndWithLoopPlaysItAgain",
                 {{"M\x02"
                   "E\x02",
                   milliseconds(40'300)}},
                 2,
                 true,
                 milliseconds(19'700)},
        TimeCase{"LoopWinsOverContinue", {{"M\x03O", milliseconds(10'001)}}, 1, true, milliseconds(9'999)},
        TimeCase{"ContinueRunsThroughSeveralTracksInOneGap",
                 {{"M\x01O", milliseconds(36'000)}},
                 1,
                 true,
                 milliseconds(9'000)},
        TimeCase{"ModeClearedMidTrackStopsAtItsEnd",
                 {{"M\x01O", milliseconds(4'000)}, {std::string("M\0", 2), milliseconds(6'000)}},
                 1,
                 false,
                 milliseconds(10'000)},
        TimeCase{"ResetStopsTheCountdown",
                 {{"O", milliseconds(4'000)}, {"X", milliseconds(4'000)}},
                 1,
                 false,
                 milliseconds(10'000)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Reply layouts ----

TEST(DeviceModel, TimeReplyIsRemainingHundredthsThenLengthInSeconds) {
  // Captured by reference in the model's clock, so it is declared first and outlives the model.
  milliseconds now{0};
  DeviceModel model({{"LONG", milliseconds(200'000)}}, [&now] { return now; });
  // Commands go to the model directly here, without a parser. The last field marks the code as a
  // known command, and {} stands for no argument.
  model.handle({'O', {}, true});
  now += milliseconds(76'550);
  // 123.45 s left: 12345 hundredths = 0x3039, little-endian; 200 s = 0x00C8.
  EXPECT_EQ(model.handle({'T', {}, true}).reply, (Bytes{0x39, 0x30, 0xC8, 0x00}));
}

// Only the field that overflows is capped. Plain truncation to 16 bits would instead send 70000 -
// 65536 = 4464, a believable but wrong time.
TEST(DeviceModel, TimeReplySaturatesAtSixteenBits) {
  DeviceModel model({{"LONG", milliseconds(700'000)}}, [] { return milliseconds(0); });
  // 70000 hundredths do not fit; 700 s = 0x02BC do.
  EXPECT_EQ(model.handle({'T', {}, true}).reply, (Bytes{0xFF, 0xFF, 0xBC, 0x02}));
}

TEST(DeviceModel, NameReplyIsEightBytesWithAtMostSevenOfName) {
  struct NameCase {
    std::string name;
    Bytes reply;
  };
  // The cases sit around the limit: seven characters fit whole, the eighth is dropped, and the
  // last byte stays zero, so the name is always terminated. Bytes above 0x7F pass through
  // unchanged.
  const std::vector<NameCase> cases = {
      {"A", {'A', 0, 0, 0, 0, 0, 0, 0}},
      {"INTRO", {'I', 'N', 'T', 'R', 'O', 0, 0, 0}},
      {"TRACK01", {'T', 'R', 'A', 'C', 'K', '0', '1', 0}},
      {"ABCDEFGH", {'A', 'B', 'C', 'D', 'E', 'F', 'G', 0}},
      {"SONG_LONGNAME", {'S', 'O', 'N', 'G', '_', 'L', 'O', 0}},
      {"\xE9t\xE9", {0xE9, 't', 0xE9, 0, 0, 0, 0, 0}},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh model for each name, as the list is given at construction; the fixed clock will do
    // because nothing plays.
    DeviceModel model({{c.name, milliseconds(1'000)}}, [] { return milliseconds(0); });
    EXPECT_EQ(model.handle({'I', {}, true}).reply, c.reply);
  }
}

TEST_F(DeviceModelTest, NameReplyFollowsTheCurrentTrack) {
  EXPECT_EQ(send("Z"
                 "I"),
            (Bytes{'S', 'O', 'N', 'G', '_', 'L', 'O', 0}));
  // Starts from the state the first call left, with track 2 playing, so the reply has to change
  // with the selection.
  EXPECT_EQ(send("D\x03I"), (Bytes{'E', 'N', 'D', 0, 0, 0, 0, 0}));
}

TEST_F(DeviceModelTest, OnlyRejectedCommandsReportARejection) {
  EXPECT_TRUE(model_.handle({'D', 0x04, true}).rejected);
  EXPECT_TRUE(model_.handle({'V', 0x80, true}).rejected);
  // While the error bit stands, the request reports it without being rejected.
  const CommandOutcome status = model_.handle({'S', {}, true});
  // The rejection flag belongs to the one command just handled, while the error bit is state that
  // lasts until a later valid command that is not a request clears it.
  EXPECT_FALSE(status.rejected);
  EXPECT_EQ(status.reply[0], 0x40);
  EXPECT_FALSE(model_.handle({'D', 0x03, true}).rejected);
  EXPECT_FALSE(model_.error());
}

TEST_F(DeviceModelTest, CommandsThatAreNoRequestsGetNoReply) {
  // Commands that take an argument are given one; without it the parser would produce no command,
  // and the empty reply would prove nothing. The same model handles the whole list in turn.
  for (const char* bytes : {"O", "!", "H", "Z", "D\x01", "E\x01", "V\x01", "M\x01", "B", "X", "q"}) {
    SCOPED_TRACE(bytes);
    EXPECT_TRUE(send(bytes).empty());
  }
}

TEST(DeviceModel, RefusesATrackListItCannotReport) {
  auto clock = [] { return milliseconds(0); };
  // The constructor itself must throw, before any command is handled. The 256 entries fail on
  // their number alone, since the status reply has a single byte for the track count.
  EXPECT_THROW(DeviceModel({}, clock), std::invalid_argument);
  EXPECT_THROW(DeviceModel({{"ZERO", milliseconds(0)}}, clock), std::invalid_argument);
  EXPECT_THROW(DeviceModel(TrackList(256, {"T", milliseconds(1)}), clock), std::invalid_argument);
}

TEST(DeviceModel, StatusReplyCountsAFullList) {
  DeviceModel model(TrackList(255, {"T", milliseconds(1'000)}), [] { return milliseconds(0); });
  // Selects the last track, so that the track number and the count both reach 255, the largest
  // value a byte holds. With the refusal of 256 entries this pins the limit from both sides.
  model.handle({'D', 255, true});
  EXPECT_EQ(model.handle({'S', {}, true}).reply, (Bytes{0x00, 64, 255, 255}));
}

}  // namespace
}  // namespace tavlo::sim
