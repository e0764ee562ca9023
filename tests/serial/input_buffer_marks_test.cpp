// The marks a tty adds under PARMRK come out of the input buffer again, also
// when a mark is split between two reads. A pipe stands in for the tty: each
// piece is one write, taken by one fill(), so a piece boundary is a read
// boundary.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "posix/input_buffer.h"
#include "support/tty_pipe.h"

namespace {

using namespace std::string_literals;

struct MarksCase {
  const char* name;
  std::vector<std::string> pieces;  // as the tty hands them over, marks included
  std::string expected;             // as the device sent them
};

class InputBufferMarksTest : public ::testing::TestWithParam<MarksCase> {
 protected:
  serial_test::TtyPipe pipe_;
};

TEST_P(InputBufferMarksTest, DeliversTheBytesWithoutTheirMarks) {
  platform::InputBuffer buffer(true);
  for (const std::string& piece : GetParam().pieces) {
    ASSERT_EQ(::write(pipe_.writeEnd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    ASSERT_TRUE(buffer.fill(pipe_.readEnd));
  }
  std::string out;
  buffer.takeInto(out, static_cast<std::uint32_t>(buffer.size()));
  EXPECT_EQ(out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Marks, InputBufferMarksTest,
    ::testing::Values(MarksCase{"plain", {"abc"}, "abc"},
                      MarksCase{"data_ff",
                                {"a\xff\xff"s
                                 "b"},
                                "a\xff"s
                                "b"},
                      MarksCase{"data_ff_twice_in_a_row", {"\xff\xff\xff\xff"s}, "\xff\xff"s},
                      MarksCase{"data_ff_split",
                                {"a\xff"s,
                                 "\xff"s
                                 "b"},
                                "a\xff"s
                                "b"},
                      MarksCase{"break",
                                {"a\xff\x00\x00"s
                                 "b"},
                                "a\x00"s
                                "b"},
                      MarksCase{"break_split_after_escape",
                                {"a\xff"s,
                                 "\x00\x00"s
                                 "b"},
                                "a\x00"s
                                "b"},
                      MarksCase{"break_split_after_flag",
                                {"a\xff\x00"s,
                                 "\x00"s
                                 "b"},
                                "a\x00"s
                                "b"},
                      MarksCase{"break_in_three_reads", {"\xff"s, "\x00"s, "\x00"s}, "\x00"s},
                      // A byte flagged with an error comes as received.
                      MarksCase{"flagged_byte",
                                {"\xff\x00"s
                                 "A"},
                                "A"},
                      MarksCase{"flagged_ff",
                                {"\xff\x00\xff"s
                                 "z"},
                                "\xff"s
                                "z"},
                      MarksCase{"zero_and_ff_unmarked_around", {"\x00"s, "\xff\xff"s, "\x00"s}, "\x00\xff\x00"s},
                      MarksCase{"every_byte_value",
                                {[] {
                                  std::string s;
                                  for (int c = 0; c < 256; ++c) {
                                    s += static_cast<char>(c);
                                    if (c == 0xff) s += '\xff';
                                  }
                                  return s;
                                }()},
                                [] {
                                  std::string s;
                                  for (int c = 0; c < 256; ++c) s += static_cast<char>(c);
                                  return s;
                                }()}),
    [](const auto& info) { return std::string(info.param.name); });

// A pseudo-terminal does not mark its input: what looks like a mark there is
// data, and arrives whole.
TEST(UnmarkedInputBufferTest, DeliversMarkLikeBytesAsRead) {
  const serial_test::TtyPipe pipe;
  const std::string sent =
      "a\xff\xff\xff\x00\x00\xff\x00"s
      "Ab\xff"s;
  ASSERT_EQ(::write(pipe.writeEnd, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  platform::InputBuffer buffer(false);
  ASSERT_TRUE(buffer.fill(pipe.readEnd));
  std::string out;
  buffer.takeInto(out, buffer.size());
  EXPECT_EQ(out, sent);
}

}  // namespace
