#include "integer_text.h"

#include <charconv>
#include <system_error>

namespace integer_text {
namespace {

// Digits only: from_chars of an unsigned type takes no sign, no blank and no
// prefix, so a second sign or prefix is refused here.
std::optional<std::uint32_t> digits(std::string_view text, int base) {
  std::uint32_t value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc{} || stop != text.data() + text.size()) return std::nullopt;
  return value;
}

// Takes the hexadecimal prefix off text; false when there is none.
bool dropHexPrefix(std::string_view& text, HexPrefixes prefixes) {
  std::size_t length = 0;
  if (text.starts_with("0x") || text.starts_with("0X"))
    length = 2;
  else if (text.starts_with('$') ||
           (prefixes == HexPrefixes::DollarXOrZeroX && (text.starts_with('x') || text.starts_with('X'))))
    length = 1;
  text.remove_prefix(length);
  return length > 0;
}

}  // namespace

std::optional<std::uint32_t> parse(std::string_view text, HexPrefixes prefixes) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (dropHexPrefix(text, prefixes)) return digits(text, 16);

  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const auto magnitude = digits(text, 10);
  if (!magnitude || *magnitude > (negative ? 2147483648u : 2147483647u)) return std::nullopt;
  return negative ? 0u - *magnitude : *magnitude;
}

}  // namespace integer_text
