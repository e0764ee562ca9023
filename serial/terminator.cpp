// The terminator property: bytes shown and entered as "#13#10".
#include <utility>

#include "com_port.h"
#include "integer_text.h"

namespace {

const char* const kIllegalTerminator =
    "Illegal terminator string.\rformat : #<asciicode>#<asciicode>#<...>\rexample: #13#10";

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
    const auto value = integer_text::parse(NextToken(rest, '#'), integer_text::HexPrefixes::DollarXOrZeroX);
    if (!value) {
      FTerminator = "\r\n";
      throw EComError(kIllegalTerminator);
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
