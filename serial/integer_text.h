#pragma once
// Integers typed as text, in the one grammar behind the terminator text and
// the panel's string-to-integer conversion: leading blanks, then either an
// optionally signed decimal from -2147483648 to 2147483647, or, with no sign,
// a hexadecimal prefix and up to FFFFFFFF in digits of either case. Nothing
// may follow. The two users differ only in the prefixes they accept.
#include <cstdint>
#include <optional>
#include <string_view>

namespace integer_text {

enum class HexPrefixes : std::uint8_t {
  DollarOrZeroX,   // "$", "0x", "0X"
  DollarXOrZeroX,  // the same, and a lone "x" or "X"
};

// The value's 32 bits (a negative decimal in two's complement), or nothing
// when text is not such an integer.
std::optional<std::uint32_t> parse(std::string_view text, HexPrefixes prefixes);

}  // namespace integer_text
