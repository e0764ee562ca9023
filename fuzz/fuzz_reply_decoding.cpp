// decodeReply after any sequence of requests and chunks, as the reply handler
// calls it. Each chunk lies in a heap block of its exact size, so a read past
// it is an AddressSanitizer report. Checked after every chunk: the log holds
// only bytes the chunk has, each field is set exactly when its bytes arrived,
// every value is within its range, and the texts are the plain characters the
// labels show (no markup or escaping is added).
//
// Input: a sequence of steps. A byte below 0x30 is a request (status, time
// or name by its value modulo 3); any other byte b is a chunk of (b - 0x30) % 13
// bytes taken from what follows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "device_protocol.h"
#include "reply_decoding.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "decodeReply: %s\n", what);
  std::abort();
}

void expect(bool holds, const char* what) {
  if (!holds) fail(what);
}

QString hex2(std::uint8_t byte) {
  static const char digits[] = "0123456789ABCDEF";
  return QString(QChar(digits[byte >> 4])) + QChar(digits[byte & 15]);
}

// A decimal of 0..255 without leading zeros, as a control shows it.
std::optional<unsigned> byteValue(const QString& text) {
  if (text.isEmpty() || text.size() > 3 || (text.size() > 1 && text[0] == QLatin1Char('0'))) return std::nullopt;
  unsigned value = 0;
  for (QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    value = value * 10 + (c.unicode() - '0');
  }
  return value <= 255 ? std::optional(value) : std::nullopt;
}

unsigned twoDigits(const QString& text, int at) {
  const QChar a = text[at], b = text[at + 1];
  expect(a.isDigit() && b.isDigit() && a.unicode() < 128 && b.unicode() < 128, "time field is not two digits");
  return (a.unicode() - '0') * 10 + (b.unicode() - '0');
}

void checkChunk(std::uint8_t kind, std::string_view data, const ReplyDisplay& shown) {
  using namespace protocol;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(data[i]); };

  // Log: "HH " for each received byte up to the reply's logged length.
  const std::size_t logged =
      kind == kNoReply ? 0 : std::min(data.size(), kind == kNameReply ? kNameReplyLength : kReplyLength);
  QString log;
  for (std::size_t i = 0; i < logged; ++i) log += hex2(byte(i)) + QLatin1Char(' ');
  expect(shown.loggedBytes == log, "log differs from the received bytes");

  const bool status = kind == kStatusReply;
  expect(shown.statusText.has_value() == (status && data.size() > 0), "status byte shown without its byte");
  expect(shown.modeBits.has_value() == (status && data.size() > 0), "mode boxes set without the status byte");
  expect(shown.playStateText.has_value() == (status && data.size() > 0), "play state shown without the status byte");
  expect(shown.volumeText.has_value() == (status && data.size() > 1), "volume shown without its byte");
  expect(shown.trackText.has_value() == (status && data.size() > 2), "track shown without its byte");
  expect(shown.trackCountText.has_value() == (status && data.size() > 3), "track count shown without its byte");
  expect(shown.remainingTimeText.has_value() == (kind == kTimeReply && data.size() >= 2),
         "time shown without both of its bytes");
  expect(shown.nameText.has_value() == (kind == kNameReply), "name shown for another reply");

  if (shown.statusText) {
    expect(*shown.statusText == hex2(byte(0)), "status byte text");
    expect(*shown.modeBits == (byte(0) & 0x3F), "mode boxes are not bits 0..5 of the status byte");
    const QString state = (byte(0) & 0x40) ? "ERR" : (byte(0) & 0x80) ? "play" : "stop";
    expect(*shown.playStateText == state, "play state text");
  }
  if (shown.volumeText) expect(byteValue(*shown.volumeText) == byte(1), "volume text");
  if (shown.trackText) expect(byteValue(*shown.trackText) == byte(2), "track text");
  if (shown.trackCountText) {
    const QString& text = *shown.trackCountText;
    expect(text.endsWith(QLatin1String(" tracks")), "track count suffix");
    expect(byteValue(text.chopped(7)) == byte(3), "track count text");
  }
  if (shown.remainingTimeText) {
    const QString& text = *shown.remainingTimeText;
    expect(text.size() == 8 && text[2] == QLatin1Char(':') && text[5] == QLatin1Char(':'), "time is not MM:SS:HH");
    const unsigned minutes = twoDigits(text, 0), seconds = twoDigits(text, 3), hundredths = twoDigits(text, 6);
    expect(seconds < 60 && minutes <= 10, "time field out of range");
    expect((minutes * 60 + seconds) * 100 + hundredths == byte(0) + 256u * byte(1), "time differs from its bytes");
  }
  if (shown.nameText) {
    // The name is the received text itself, up to its first zero byte.
    const std::size_t end = std::min(data.find('\0'), data.size());
    const QString& name = *shown.nameText;
    expect(static_cast<std::size_t>(name.size()) == end, "name does not end at the first zero byte");
    for (std::size_t i = 0; i < end; ++i) {
      const std::uint8_t b = byte(i);
      if (b < 0x80 || b >= 0xA0) expect(name[static_cast<qsizetype>(i)].unicode() == b, "name character changed");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace protocol;
  std::uint8_t replyKind = kNoReply;  // as the window keeps it
  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t step = data[at++];
    if (step < 0x30) {
      replyKind = static_cast<std::uint8_t>(kStatusReply + step % 3);
      continue;
    }
    const std::size_t length = std::min<std::size_t>((step - 0x30) % 13, size - at);
    const auto chunk = std::make_unique<char[]>(length);
    std::copy(data + at, data + at + length, chunk.get());
    at += length;
    const std::string_view view(chunk.get(), length);
    checkChunk(replyKind, view, decodeReply(replyKind, view));
    replyKind = kNoReply;  // whatever the chunk held
  }
  return 0;
}
