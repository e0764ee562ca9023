// The integer grammar shared by the terminator text and the panel's
// string-to-integer conversion, in both of its prefix sets. The digits go
// through std::from_chars, so the cases aim at what it would let through on
// its own: a second sign, a blank or sign after a prefix, leading zeros.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "integer_text.h"

namespace {

using integer_text::HexPrefixes;

struct IntegerCase {
  std::string text;
  std::optional<std::uint32_t> withLoneX;     // HexPrefixes::DollarXOrZeroX (terminator text)
  std::optional<std::uint32_t> withoutLoneX;  // HexPrefixes::DollarOrZeroX (panel)
};

constexpr std::optional<std::uint32_t> kRefused = std::nullopt;

class IntegerTextTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerTextTest, ReadsValueOrRefuses) {
  const auto& c = GetParam();
  EXPECT_EQ(integer_text::parse(c.text, HexPrefixes::DollarXOrZeroX), c.withLoneX) << '"' << c.text << '"';
  EXPECT_EQ(integer_text::parse(c.text, HexPrefixes::DollarOrZeroX), c.withoutLoneX) << '"' << c.text << '"';
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Texts, IntegerTextTest,
    ::testing::Values(
        IntegerCase{"0", 0u, 0u},
        IntegerCase{"  42", 42u, 42u},
        IntegerCase{"+7", 7u, 7u},
        IntegerCase{"-1", 0xFFFFFFFFu, 0xFFFFFFFFu},
        IntegerCase{"2147483647", 0x7FFFFFFFu, 0x7FFFFFFFu},
        IntegerCase{"-2147483648", 0x80000000u, 0x80000000u},
        IntegerCase{"00000000000000000000042", 42u, 42u},
        IntegerCase{"$fF", 255u, 255u},
        IntegerCase{"0x0d", 13u, 13u},
        IntegerCase{" 0XFFFFFFFF", 0xFFFFFFFFu, 0xFFFFFFFFu},
        IntegerCase{"$000000000FFFFFFFF", 0xFFFFFFFFu, 0xFFFFFFFFu},
        // A lone x or X is a prefix in the terminator text only.
        IntegerCase{"x41", 65u, kRefused},
        IntegerCase{"X41", 65u, kRefused},
        // Out of range.
        IntegerCase{"2147483648", kRefused, kRefused},
        IntegerCase{"-2147483649", kRefused, kRefused},
        IntegerCase{"4294967296", kRefused, kRefused},
        IntegerCase{"$100000000", kRefused, kRefused},
        // Signs: one, and never with a prefix.
        IntegerCase{"--5", kRefused, kRefused},
        IntegerCase{"--0", kRefused, kRefused},  // a signed digit reader would take "-0"
        IntegerCase{"$-0", kRefused, kRefused},
        IntegerCase{"+-5", kRefused, kRefused},
        IntegerCase{"-+5", kRefused, kRefused},
        IntegerCase{"-0x1", kRefused, kRefused},
        IntegerCase{"+$1", kRefused, kRefused},
        IntegerCase{"$-1", kRefused, kRefused},
        IntegerCase{"0x+1", kRefused, kRefused},
        IntegerCase{"x-1", kRefused, kRefused},
        // Nothing, or something, around the digits.
        IntegerCase{"", kRefused, kRefused},
        IntegerCase{"   ", kRefused, kRefused},
        IntegerCase{"-", kRefused, kRefused},
        IntegerCase{"$", kRefused, kRefused},
        IntegerCase{"0x", kRefused, kRefused},
        IntegerCase{"x", kRefused, kRefused},
        IntegerCase{"$ 1", kRefused, kRefused},
        IntegerCase{"0x0x1", kRefused, kRefused},
        IntegerCase{"12 ", kRefused, kRefused},
        IntegerCase{"\t12", kRefused, kRefused},
        IntegerCase{"1a", kRefused, kRefused},
        IntegerCase{"$1g", kRefused, kRefused},
        IntegerCase{std::string("12\0", 3), kRefused, kRefused}));
// clang-format on

}  // namespace
