// windows1252ToText on any bytes: valid text, stopping at the first zero
// byte, each byte the character the system's own CP1252 converter (iconv)
// gives it. The five bytes the code page leaves undefined become the C1
// control of the same value.
#include <iconv.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "byte_text.h"

namespace {

[[noreturn]] void fail(const char* what, std::size_t at) {
  std::fprintf(stderr, "windows1252ToText: %s at byte %zu\n", what, at);
  std::abort();
}

std::array<char32_t, 256> iconvTable() {
  std::array<char32_t, 256> table{};
  iconv_t cd = iconv_open("UTF-32LE", "CP1252");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::perror("iconv_open CP1252");
    std::abort();
  }
  for (unsigned byte = 0; byte < 256; ++byte) {
    char in = static_cast<char>(byte);
    unsigned char out[4] = {};
    char* inPtr = &in;
    char* outPtr = reinterpret_cast<char*>(out);
    std::size_t inLeft = 1, outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
      table[byte] = byte;  // undefined in the code page
    } else {
      table[byte] = out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24;
    }
  }
  iconv_close(cd);
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::array<char32_t, 256> expected = iconvTable();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const QString text = windows1252ToText(bytes);

  std::size_t stop = bytes.find('\0');
  if (stop == std::string::npos) stop = size;
  if (static_cast<std::size_t>(text.size()) != stop) fail("text does not end at the first zero byte", stop);
  for (std::size_t i = 0; i < stop; ++i) {
    if (text[static_cast<qsizetype>(i)].unicode() != expected[data[i]]) fail("character differs from CP1252", i);
  }
  if (!text.isValidUtf16()) fail("not valid text", 0);
  if (QString::fromUtf8(text.toUtf8()) != text) fail("text does not survive UTF-8", 0);
  return 0;
}
