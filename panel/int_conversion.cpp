#include "int_conversion.h"

#include "integer_text.h"

std::int32_t StrToInt(const std::string& Text) {
  const auto value = integer_text::parse(Text, integer_text::HexPrefixes::DollarOrZeroX);
  if (!value) throw EConvertError("'" + Text + "' n'est pas une valeur entière correcte");
  // Hexadecimal up to FFFFFFFF reads as two's complement.
  return static_cast<std::int32_t>(*value);
}
