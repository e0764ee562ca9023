// strToInt against a plain reference of the grammar the edit fields accept:
// leading blanks, then an optionally signed decimal within 32 bits, or "$",
// "0x" or "0X" and hexadecimal digits up to FFFFFFFF (read as two's
// complement). Every input must be accepted or refused as the reference
// decides, with the same value or the exact conversion message.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "int_conversion.h"

namespace {

bool isDecimal(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string withoutLeadingZeros(const std::string& digits) {
  const auto first = digits.find_first_not_of('0');
  return first == std::string::npos ? std::string() : digits.substr(first);
}

// Compares two digit strings without leading zeros as numbers (upper-case hex).
bool notAbove(const std::string& digits, const std::string& limit) {
  if (digits.size() != limit.size()) return digits.size() < limit.size();
  return digits <= limit;
}

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::optional<std::int32_t> reference(const std::string& text) {
  std::size_t at = text.find_first_not_of(' ');
  if (at == std::string::npos) return std::nullopt;  // empty or only blanks
  const std::string rest = text.substr(at);

  std::string hexDigits;
  bool hex = false;
  if (rest.rfind("$", 0) == 0) {
    hex = true;
    hexDigits = rest.substr(1);
  } else if (rest.rfind("0x", 0) == 0 || rest.rfind("0X", 0) == 0) {
    hex = true;
    hexDigits = rest.substr(2);
  }
  if (hex) {
    if (hexDigits.empty()) return std::nullopt;
    for (char c : hexDigits)
      if (!isHex(c)) return std::nullopt;
    const std::string significant = upper(withoutLeadingZeros(hexDigits));
    if (!notAbove(significant, "FFFFFFFF")) return std::nullopt;
    const auto value =
        static_cast<std::uint32_t>(std::strtoull(significant.empty() ? "0" : significant.c_str(), nullptr, 16));
    return static_cast<std::int32_t>(value);
  }

  bool negative = false;
  std::string digits = rest;
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    digits.erase(0, 1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (!isDecimal(c)) return std::nullopt;
  const std::string significant = withoutLeadingZeros(digits);
  if (!notAbove(significant, negative ? "2147483648" : "2147483647")) return std::nullopt;
  const long long magnitude = significant.empty() ? 0 : std::stoll(significant);
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

[[noreturn]] void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "strToInt(\"%s\"): %s\n", text.c_str(), what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> expected = reference(text);
  try {
    const std::int32_t value = strToInt(text);
    if (!expected) fail("accepted text the grammar refuses", text);
    if (value != *expected) fail("value differs from the reference", text);
  } catch (const EConvertError& error) {
    if (expected) fail("refused text the grammar accepts", text);
    // The message is a C string: a zero byte typed into the text ends it, as
    // it ends any text shown in a control.
    const std::string message = "'" + text + "' n'est pas une valeur entière correcte";
    if (error.what() != message.substr(0, message.find('\0'))) fail("wrong conversion message", text);
  }
  return 0;
}
