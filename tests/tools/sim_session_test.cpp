/*
 * Feeds raw command bytes to a session and checks the events it returns, each with a log line and
 * the bytes to send back. The parameterised test takes one command per case and a new device model
 * each time. Two further tests cover what a single command cannot show: a command split between
 * reads, and garbage output across several commands.
 */
#include "sim_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavlo::sim {
namespace {

using std::chrono::milliseconds;
using Bytes = std::vector<std::uint8_t>;

std::vector<SessionEvent> receive(SimSession& session, const std::string& bytes) {
  return session.receive({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// The log lines are what end-to-end scripts grep, so their exact text is
// checked here.
struct LogCase {
  const char* name;
  SessionOptions options;
  std::string bytes;
  std::string logLine;
  Bytes output;
};

// Test names and failures show the case by its name.
void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class SessionLog : public testing::TestWithParam<LogCase> {};

TEST_P(SessionLog, OneLineAndTheOutputPerCommand) {
  // A clock fixed at 0 keeps replies that depend on time the same on every run.
  DeviceModel model(defaultTrackList(), [] { return milliseconds(0); });
  SimSession session(model, GetParam().options);
  const auto events = receive(session, GetParam().bytes);
  // Stops here on a wrong count, since the checks below index the first event.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].logLine, GetParam().logLine);
  EXPECT_EQ(events[0].output, GetParam().output);
}

const SessionOptions kPlain{};
const SessionOptions kSilent{.silent = true};

// The log shows an argument byte in hex as received, then its meaning in decimal: 2C is 2 * 16 +
// 12, volume 44. A track number beyond the list is still logged as a command, with [error] and no
// output. Only a command that would have had a reply is marked [silent], so S is and H is not.
INSTANTIATE_TEST_SUITE_P(
    Lines, SessionLog,
    testing::Values(
        LogCase{"Status", kPlain, "S", "rx S (53) status -> 00 40 01 05", {0x00, 0x40, 0x01, 0x05}},
        LogCase{"Time", kPlain, "T", "rx T (54) time -> 5D 48 B9 00", {0x5D, 0x48, 0xB9, 0x00}},
        LogCase{
            "Name", kPlain, "I", "rx I (49) name -> 54 52 41 43 4B 30 31 00", {'T', 'R', 'A', 'C', 'K', '0', '1', 0}},
        LogCase{"Play", kPlain, "O", "rx O (4F) play", {}}, LogCase{"Pause", kPlain, "!", "rx ! (21) pause", {}},
        LogCase{"GoToTrack", kPlain, "D\x03", "rx D (44) 03 go to track 3", {}},
        LogCase{"GoToTrackBeyondTheList", kPlain, "D\x0C", "rx D (44) 0C go to track 12 [error]", {}},
        LogCase{"GoToTrackAndPlay", kPlain, "E\x02", "rx E (45) 02 go to track 2 and play", {}},
        LogCase{"Volume", kPlain, "V\x2C", "rx V (56) 2C volume 44", {}},
        LogCase{"Mode", kPlain, "M\x23", "rx M (4D) 23 mode 35", {}},
        LogCase{"UnknownPrintable", kPlain, "q", "rx q (71) unknown, ignored", {}},
        LogCase{"UnknownUnprintable", kPlain, "\xFF", "rx . (FF) unknown, ignored", {}},
        LogCase{"SilentRequest", kSilent, "S", "rx S (53) status [silent]", {}},
        LogCase{"SilentCommand", kSilent, "H", "rx H (48) stop", {}},
        LogCase{"GarbageDoesNotTouchReplies",
                SessionOptions{.garbage = true},
                "S",
                "rx S (53) status -> 00 40 01 05",
                {0x00, 0x40, 0x01, 0x05}},
        LogCase{"SilentWinsOverGarbage", SessionOptions{.silent = true, .garbage = true}, "O", "rx O (4F) play", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimSession, ArgumentInALaterReadCompletesTheCommand) {
  DeviceModel model(defaultTrackList(), [] { return milliseconds(0); });
  SimSession session(model, {});
  // An unfinished command gives no event yet; the session must hold D until its argument comes.
  EXPECT_TRUE(receive(session, "D").empty());
  const auto events = receive(session, "\x04S");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].logLine, "rx D (44) 04 go to track 4");
  // The third status byte is now 04, where the Status case has 01, so the jump took effect before
  // S was answered.
  EXPECT_EQ(events[1].output, (Bytes{0x00, 0x40, 0x04, 0x05}));
}

TEST(SimSession, GarbageFollowsOnlyCommandsThatExpectNoReply) {
  DeviceModel model(defaultTrackList(), [] { return milliseconds(0); });
  SimSession session(model, {.garbage = true});
  // Three commands in four bytes: O, D with argument 09, and q.
  const auto events = receive(session, "OD\x09q");
  ASSERT_EQ(events.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(events[i].logLine);
    EXPECT_EQ(events[i].output.size(), 3u);
    // The log names the very bytes that were sent.
    EXPECT_TRUE(events[i].logLine.ends_with(" [garbage " + hexBytes(events[i].output) + "]"));
  }
  EXPECT_TRUE(events[1].logLine.starts_with("rx D (44) 09 go to track 9 [error] [garbage "));
  // Garbage must vary from one command to the next.
  EXPECT_NE(events[0].output, events[1].output);
  EXPECT_EQ(events[2].logLine, "rx q (71) unknown, ignored");
  EXPECT_TRUE(events[2].output.empty());
}

}  // namespace
}  // namespace tavlo::sim
