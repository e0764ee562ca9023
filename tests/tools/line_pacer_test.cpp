/*
 * Checks when the bytes of a reply are due on a simulated serial line and how they are cut into
 * writes. A pacer gets the bytes and a time point and returns writes with due times, so the tests
 * compare exact values and never sleep. A table covers the options on an idle line, and the other
 * tests cover a busy line, a line that has gone idle again and empty input.
 */
#include "line_pacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavlo::sim {
namespace {

using namespace std::chrono;
using Bytes = std::vector<std::uint8_t>;

const steady_clock::time_point kStart = steady_clock::time_point(seconds(1'000));
const Bytes kReply = {0xA3, 0x40, 0x05, 0x0C};

// At 9600 baud a byte is 10 bits: 1041666 ns (rounded down per burst).
nanoseconds bytesAt9600(long n) { return nanoseconds(n * 10'000'000'000LL / 9600); }

struct Piece {
  Bytes bytes;
  // Counted from kStart to the moment the piece's last byte has left the line, so it includes the
  // pieces before it.
  nanoseconds dueAfter;
};

struct PacingCase {
  const char* name;
  LineOptions options;
  std::vector<Piece> pieces;
};

// Test names and failures show the case by its name.
void PrintTo(const PacingCase& c, std::ostream* os) { *os << c.name; }

class LinePacing : public testing::TestWithParam<PacingCase> {};

TEST_P(LinePacing, CutsAndTimesAFourByteReply) {
  LinePacer pacer(GetParam().options);
  const auto writes = pacer.schedule(kReply, kStart);
  // Stops the test on a mismatch, since the loop indexes both lists with the same i.
  ASSERT_EQ(writes.size(), GetParam().pieces.size());
  for (std::size_t i = 0; i < writes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(writes[i].bytes, GetParam().pieces[i].bytes);
    EXPECT_EQ(writes[i].due - kStart, GetParam().pieces[i].dueAfter);
  }
}

// Due times are rounded on the running total, not summed byte by byte: three bytes at 9600 baud
// give 3125000 ns, while three times 1041666 would be 3124998. Four bytes in three pieces become
// 2, 1 and 1, and zero pieces means single bytes. At 300 baud, 40 bits take 133.333333 ms.
INSTANTIATE_TEST_SUITE_P(
    Modes, LinePacing,
    testing::Values(
        PacingCase{"OneWriteAfterTheWholeLineTime", {}, {{kReply, bytesAt9600(4)}}},
        PacingCase{"SplitInTwo", {.pieces = 2}, {{{0xA3, 0x40}, bytesAt9600(2)}, {{0x05, 0x0C}, bytesAt9600(4)}}},
        PacingCase{"UnevenSplitPutsTheLongerPiecesFirst",
                   {.pieces = 3},
                   {{{0xA3, 0x40}, bytesAt9600(2)}, {{0x05}, bytesAt9600(3)}, {{0x0C}, bytesAt9600(4)}}},
        PacingCase{
            "MorePiecesThanBytes",
            {.pieces = 9},
            {{{0xA3}, bytesAt9600(1)}, {{0x40}, bytesAt9600(2)}, {{0x05}, bytesAt9600(3)}, {{0x0C}, bytesAt9600(4)}}},
        PacingCase{
            "ByteByByte",
            {.pieces = 0},
            {{{0xA3}, bytesAt9600(1)}, {{0x40}, bytesAt9600(2)}, {{0x05}, bytesAt9600(3)}, {{0x0C}, bytesAt9600(4)}}},
        PacingCase{"SlowLine", {.baud = 300}, {{kReply, milliseconds(133) + microseconds(333) + nanoseconds(333)}}},
        PacingCase{"NoPacingKeepsThePiecesButNotTheTimes",
                   {.pacing = false, .pieces = 2},
                   {{{0xA3, 0x40}, nanoseconds(0)}, {{0x05, 0x0C}, nanoseconds(0)}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinePacer, OutputQueuesBehindWhatIsStillOnTheLine) {
  LinePacer pacer({});
  pacer.schedule(kReply, kStart);
  // One byte time later the first kReply still has three bytes to go.
  const auto second = pacer.schedule(kReply, kStart + bytesAt9600(1));
  ASSERT_EQ(second.size(), 1u);
  // The second burst starts when the first ends, not when it was handed over. The sum is written
  // as two bursts because each is rounded down by itself: 2 x 4166666 = 8333332 ns, one less than
  // bytesAt9600(8).
  EXPECT_EQ(second[0].due - kStart, bytesAt9600(4) + bytesAt9600(4));
}

TEST(LinePacer, AnIdleLineStartsAtOnce) {
  LinePacer pacer({});
  pacer.schedule(kReply, kStart);
  const auto later = kStart + seconds(5);
  const auto writes = pacer.schedule(kReply, later);
  ASSERT_EQ(writes.size(), 1u);
  // The first burst ended after about 4.2 ms, so five seconds later the time counts from the new
  // call and not from the end of the old burst.
  EXPECT_EQ(writes[0].due - later, bytesAt9600(4));
}

TEST(LinePacer, NothingToSendSchedulesNothing) {
  LinePacer pacer({});
  EXPECT_TRUE(pacer.schedule({}, kStart).empty());
}

}  // namespace
}  // namespace tavlo::sim
