#pragma once
// The string-to-integer conversion behind the edit fields: an optionally
// signed decimal integer after leading blanks, or a hexadecimal one written
// with "$", "0x" or "0X"; anything else raises EConvertError.
#include <cstdint>
#include <stdexcept>
#include <string>

class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

// text is UTF-8; the error message quotes it as given.
std::int32_t strToInt(const std::string& text);
