#pragma once
// Device bytes as text for the controls. Device data is a byte string that may
// hold zero bytes; names are 8-bit text in Windows-1252.
#include <cstdint>
#include <string>

#include <QString>

// bytes up to the first zero byte (as a control's text stops there), decoded
// as Windows-1252. Qt's own codecs may lack this code page, hence a table.
QString windows1252ToText(const std::string& bytes);

// Two upper-case hexadecimal digits.
QString hexByte(std::uint8_t byte);
