/*
 * Turns received chunks into printable text, either as one hex line per chunk or as text with
 * unprintable bytes escaped and optional local-time stamps.
 */
#include "chunk_printer.h"

#include <cstdio>
#include <ctime>

namespace {

std::string timeStamp(std::chrono::system_clock::time_point now) {
  const auto t = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d ", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms));
  return text;
}

}  // namespace

// In text mode atLineStart_ carries over between calls, so a line split over two chunks is stamped
// once, with the time of the chunk that began it. Hex mode leaves it alone: "A" and LF become "41
// 0A".
std::string ChunkPrinter::format(const std::string& chunk, std::chrono::system_clock::time_point now) {
  std::string out;
  char hex[8];
  if (hex_) {
    if (timestamps_) out += timeStamp(now);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", static_cast<unsigned char>(chunk[i]));
      out += hex;
    }
    return out + "\n";
  }
  for (const char c : chunk) {
    if (atLineStart_ && timestamps_) out += timeStamp(now);
    atLineStart_ = c == '\n';
    // Unsigned, so that 0xFF prints as \xFF and not as a sign-extended value.
    const auto byte = static_cast<unsigned char>(c);
    // Tabs and line ends pass; other control bytes would drive the terminal.
    if ((byte >= 0x20 && byte < 0x7f) || c == '\n' || c == '\r' || c == '\t') {
      out += c;
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
  return out;
}
