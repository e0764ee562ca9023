// NextToken and the four enumeration-name conversions on any text.
// Input: the first byte is the separator (and the ordinal given to the
// ...ToStr conversions), the rest is the text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "com_port.h"

namespace {

constexpr std::array<const char*, 5> kParities{"ptNONE", "ptODD", "ptEVEN", "ptMARK", "ptSPACE"};
constexpr std::array<const char*, 3> kStopBits{"sbONE", "sbONE5", "snTWO"};
// What a lookup must return for text that names no member; it lies beyond the indexes of both
// tables.
constexpr std::uint8_t kNoMember = 255;

[[noreturn]] void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "%s: \"%s\"\n", what, text.c_str());
  std::abort();
}

// Folds A to Z only, whatever the locale; other bytes stay as they are.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

// The expected lookup result, found by plain search: the index in the table is the ordinal, so
// "PTODD" gives 1 in kParities.
template <std::size_t N>
std::uint8_t referenceMember(const std::array<const char*, N>& names, const std::string& text) {
  for (std::size_t i = 0; i < N; ++i)
    if (sameIgnoringCase(names[i], text)) return static_cast<std::uint8_t>(i);
  return kNoMember;
}

// Takes a copy because NextToken shortens the text it is given. With ',' the text "a,b" gives "a"
// and leaves "b", then gives "b" and leaves nothing. Each step that passes the checks removes at
// least one character, so the loop ends.
void checkNextToken(std::string text, char separator) {
  if (text.empty()) {
    if (!TComPort::NextToken(text, separator).empty() || !text.empty()) fail("empty text gave a token", text);
    return;
  }
  // Every step splits off the text before the first separator, and the
  // pieces put back together give the text again.
  while (!text.empty()) {
    const std::string before = text;
    const std::string token = TComPort::NextToken(text, separator);
    if (token.find(separator) != std::string::npos) fail("token holds the separator", before);
    const bool hadSeparator = before.find(separator) != std::string::npos;
    // With a separator present, exactly one is removed; "a," must give "a" and leave an empty
    // text. Without one, the token must be the whole text.
    if (hadSeparator ? token + separator + text != before : (token != before || !text.empty()))
      fail("token and rest do not make the text", before);
  }
}

// Checks both directions against the table: the text is looked up, then the ordinal is turned into
// a name and back. Ordinal 1 in kParities must give "ptODD" and return to 1; for ordinal 7 the
// wording is free, but looking it up must give kNoMember.
template <class Enum, std::size_t N, class ToStr, class FromStr>
void checkNames(const std::array<const char*, N>& names, const std::string& text, std::uint8_t ordinal, ToStr toStr,
                FromStr fromStr) {
  if (static_cast<std::uint8_t>(fromStr(text)) != referenceMember(names, text)) fail("name lookup differs", text);
  const std::string name = toStr(static_cast<Enum>(ordinal));
  if (ordinal < N) {
    if (name != names[ordinal]) fail("wrong member name", name);
    if (static_cast<std::uint8_t>(fromStr(name)) != ordinal) fail("member name does not round-trip", name);
  } else if (static_cast<std::uint8_t>(fromStr(name)) != kNoMember) {
    fail("a non-member's text names a member", name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char separator = static_cast<char>(data[0]);
  // The explicit length keeps zero bytes inside the text.
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  checkNextToken(text, separator);

  const TComPort port;
  // The first byte serves as the ordinal for both enumerations: 2 is a member of each, 3 only of
  // TParity, and 44, the comma, of neither.
  checkNames<TParity>(
      kParities, text, data[0], [&](TParity p) { return port.ParityToStr(p); },
      [&](const std::string& t) { return port.StrToParity(t); });
  checkNames<TStopBit>(
      kStopBits, text, data[0], [&](TStopBit s) { return port.StopbToStr(s); },
      [&](const std::string& t) { return port.StrToStopb(t); });
  return 0;
}
