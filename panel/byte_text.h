#pragma once
// Device bytes as text for the controls. Device data is a byte string that may
// hold zero bytes; names are 8-bit text in Windows-1252.
#include <cstdint>
#include <string>

#include <QString>

// Bytes up to the first zero byte (as a control's text stops there), decoded
// as Windows-1252. Qt's own codecs may lack this code page, hence a table.
QString Windows1252ToText(const std::string& Bytes);

// Two upper-case hexadecimal digits.
QString HexByte(std::uint8_t Byte);
