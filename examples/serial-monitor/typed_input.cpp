/*
 * Collects input until a line feed arrives, so a line spread over several reads is converted
 * whole; the line feed itself is dropped.
 */
#include "typed_input.h"

#include <cctype>

std::vector<TypedInput::Line> TypedInput::feed(const std::string& bytes) {
  pending_ += bytes;
  std::vector<Line> lines;
  for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
    lines.push_back(make(pending_.substr(0, end)));
    pending_.erase(0, end + 1);
  }
  return lines;
}

std::optional<TypedInput::Line> TypedInput::finish() {
  // Empty when the input ended in a line feed, so no extra line is sent.
  if (pending_.empty()) return std::nullopt;
  Line line = make(pending_);
  pending_.clear();
  return line;
}

TypedInput::Line TypedInput::make(const std::string& text) const {
  if (!hex_) return {text + lineEnd_, {}};
  std::string bytes;
  std::size_t i = 0;
  while (i < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    // The two digits of a byte must touch: "530a" and "53 0a" both work, "5 3" does not. One bad
    // pair rejects the whole line, including bytes already converted.
    if (i + 1 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 1]))) {
      return {{}, "not hexadecimal bytes: '" + text + "'"};
    }
    bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    i += 2;
  }
  return {bytes, {}};
}
