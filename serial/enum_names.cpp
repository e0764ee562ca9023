// Parity and stop-bit members by name, as stored designs write them.
#include <strings.h>
#include <array>

#include "com_port.h"

namespace {

constexpr std::array<const char*, 5> kParityNames{"ptNONE", "ptODD", "ptEVEN", "ptMARK", "ptSPACE"};
constexpr std::array<const char*, 3> kStopBitNames{"sbONE", "sbONE5", "snTWO"};

// The member whose name equals text regardless of case; 255, no member, otherwise.
template <std::size_t N>
std::uint8_t memberNamed(const std::array<const char*, N>& names, const std::string& text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (text.find('\0') == std::string::npos && strcasecmp(names[i], text.c_str()) == 0) {
      return static_cast<std::uint8_t>(i);
    }
  }
  return 255;
}

template <std::size_t N>
std::string nameOf(const std::array<const char*, N>& names, std::uint8_t ordinal) {
  return ordinal < N ? names[ordinal] : std::string();
}

}  // namespace

std::string TComPort::ParityToStr(TParity Parity) const { return nameOf(kParityNames, Parity); }
TParity TComPort::StrToParity(const std::string& Text) const {
  return static_cast<TParity>(memberNamed(kParityNames, Text));
}
std::string TComPort::StopbToStr(TStopBit StopBits) const { return nameOf(kStopBitNames, StopBits); }
TStopBit TComPort::StrToStopb(const std::string& Text) const {
  return static_cast<TStopBit>(memberNamed(kStopBitNames, Text));
}
