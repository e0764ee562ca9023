// The terminator property: any text either raises EComError (leaving the
// terminator as that error says) or round-trips: the getter's text, set
// again, gives the same bytes. No other exception may escape.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "com_port.h"

namespace {

const std::string kIllegalTerminator =
    "Illegal terminator string.\rformat : #<asciicode>#<asciicode>#<...>\rexample: #13#10";
const std::string kEmptyTerminator = "Terminator string cannot be empty!";

[[noreturn]] void fail(const char* what, const std::string& text, const std::string& detail) {
  std::fprintf(stderr, "SetTerminator(\"%s\"): %s [%s]\n", text.c_str(), what, detail.c_str());
  std::abort();
}

// One byte per "#"-separated token after the first character.
std::size_t tokenCount(const std::string& text) {
  if (text.size() <= 1) return 0;
  std::size_t count = 1;
  for (std::size_t i = 1; i < text.size(); ++i) count += text[i] == '#';
  // A trailing separator ends the text without opening another token.
  if (text.back() == '#') --count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TComPort port;
  try {
    port.SetTerminator(text);
  } catch (const EComError& error) {
    const std::string message = error.what();
    if (message == kIllegalTerminator) {
      if (port.GetTerminator() != "#13#10") fail("illegal text did not restore 13 10", text, port.GetTerminator());
    } else if (message == kEmptyTerminator) {
      if (!port.GetTerminator().empty()) fail("empty terminator error left bytes", text, port.GetTerminator());
    } else {
      fail("unexpected message", text, message);
    }
    return 0;
  }

  const std::string shown = port.GetTerminator();
  if (shown.empty()) fail("accepted text gave no bytes", text, shown);
  // The getter writes one "#" per byte.
  const std::size_t bytes = static_cast<std::size_t>(std::count(shown.begin(), shown.end(), '#'));
  if (bytes != tokenCount(text)) fail("one byte per token expected", text, shown);

  TComPort again;
  try {
    again.SetTerminator(shown);
  } catch (const EComError& error) {
    fail("the getter's text was refused", text, shown + " -> " + error.what());
  }
  if (again.GetTerminator() != shown)
    fail("round trip changed the bytes", text, shown + " -> " + again.GetTerminator());
  return 0;
}
