#include "int_conversion.h"

#include "integer_text.h"

std::int32_t strToInt(const std::string& text) {
  const auto value = integer_text::parse(text, integer_text::HexPrefixes::DollarOrZeroX);
  if (!value) throw EConvertError("'" + text + "' n'est pas une valeur entière correcte");
  // Hexadecimal up to FFFFFFFF reads as two's complement.
  return static_cast<std::int32_t>(*value);
}
