// The terminator property: bytes shown and entered as "#13#10".
#include <cctype>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "com_port.h"

namespace {

const char* const IllegalTerminator =
    "Illegal terminator string.\rformat : #<asciicode>#<asciicode>#<...>\rexample: #13#10";

std::optional<unsigned> digitValue(char c, unsigned base) {
  unsigned v;
  if (c >= '0' && c <= '9')
    v = static_cast<unsigned>(c - '0');
  else if (c >= 'a' && c <= 'f')
    v = static_cast<unsigned>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F')
    v = static_cast<unsigned>(c - 'A' + 10);
  else
    return std::nullopt;
  return v < base ? std::optional(v) : std::nullopt;
}

// Leading blanks, then a signed 32-bit decimal, or an unsigned 32-bit
// hexadecimal after $, x, X, 0x or 0X. Nothing may follow.
std::optional<std::uint32_t> parseInteger(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  bool negative = false;
  unsigned base = 10;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  } else if (!text.empty() && (text.front() == '$' || text.front() == 'x' || text.front() == 'X')) {
    base = 16;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const std::uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
  for (char c : text) {
    const auto digit = digitValue(c, base);
    if (!digit) return std::nullopt;
    value = value * base + *digit;
    if (value > limit) return std::nullopt;
  }
  const auto low = static_cast<std::uint32_t>(value);
  return negative ? 0u - low : low;
}

}  // namespace

std::string TComPort::GetTerminator() const {
  std::string text;
  for (unsigned char byte : FTerminator) text += "#" + std::to_string(byte);
  return text;
}

void TComPort::SetTerminator(const std::string& Text) {
  FTerminator.clear();
  // The first character is taken to be the leading "#", whatever it is.
  std::string rest = Text.empty() ? Text : Text.substr(1);
  while (!rest.empty()) {
    const auto value = parseInteger(NextToken(rest, '#'));
    if (!value) {
      FTerminator = "\r\n";
      throw EComError(IllegalTerminator);
    }
    FTerminator += static_cast<char>(*value & 0xFF);
  }
  if (FTerminator.empty()) throw EComError("Terminator string cannot be empty!");
}

std::string TComPort::NextToken(std::string& Text, char Separator) {
  const auto at = Text.find(Separator);
  if (at == std::string::npos) return std::exchange(Text, std::string());
  std::string token = Text.substr(0, at);
  Text.erase(0, at + 1);
  return token;
}
