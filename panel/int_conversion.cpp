#include "int_conversion.h"

#include <cstddef>

namespace {

[[noreturn]] void raiseNotAnInteger(const std::string& text) {
  throw EConvertError("'" + text + "' n'est pas une valeur entière correcte");
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::int32_t strToInt(const std::string& Text) {
  std::size_t i = 0;
  while (i < Text.size() && Text[i] == ' ') ++i;

  // Hexadecimal: no sign, up to 32 bits, read as two's complement.
  std::size_t digits = 0;
  if (i < Text.size() && Text[i] == '$') {
    digits = i + 1;
  } else if (i + 1 < Text.size() && Text[i] == '0' && (Text[i + 1] == 'x' || Text[i + 1] == 'X')) {
    digits = i + 2;
  }
  if (digits != 0) {
    if (digits == Text.size()) raiseNotAnInteger(Text);
    std::uint64_t value = 0;
    for (std::size_t j = digits; j < Text.size(); ++j) {
      const int d = hexDigit(Text[j]);
      if (d < 0) raiseNotAnInteger(Text);
      value = value * 16 + static_cast<unsigned>(d);
      if (value > 0xFFFFFFFFu) raiseNotAnInteger(Text);
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  }

  bool negative = false;
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) {
    negative = Text[i] == '-';
    ++i;
  }
  if (i == Text.size()) raiseNotAnInteger(Text);
  std::int64_t value = 0;
  const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
  for (; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c < '0' || c > '9') raiseNotAnInteger(Text);
    value = value * 10 + (c - '0');
    if (value > limit) raiseNotAnInteger(Text);
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}
