/*
 * Turns one received chunk into display texts without touching any widget, choosing the layout by
 * the reply awaited, not by anything in the bytes. Each fixed-position field is read only after a
 * check of the chunk's size.
 */
#include "reply_decoding.h"

#include <string>

#include "byte_text.h"
#include "device_protocol.h"

using namespace protocol;

namespace {

// Plain char may be signed: without the cast, A3 could read as -93. The index is not checked here,
// so callers compare it with the size first.
std::uint8_t byteAt(std::string_view data, std::size_t i) { return static_cast<std::uint8_t>(data[i]); }

QString loggedBytes(std::string_view data, std::size_t count) {
  QString text;
  for (std::size_t i = 0; i < count && i < data.size(); ++i) text += hexByte(byteAt(data, i)) + QLatin1Char(' ');
  return text;
}

// "%2.2u:%2.2u:%2.2u" of minutes, seconds and hundredths.
QString remainingTimeText(unsigned hundredths) {
  // 18345 hundredths make 183 seconds, shown as 03:03:45; the two-byte maximum, 65535, gives
  // 10:55:35.
  const unsigned seconds = hundredths / 100;
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'))
      .arg(hundredths % 100, 2, 10, QLatin1Char('0'));
}

}  // namespace

ReplyDisplay decodeReply(std::uint8_t replyKind, std::string_view data) {
  ReplyDisplay shown;
  if (replyKind == kNoReply) return shown;
  shown.loggedBytes = loggedBytes(data, replyKind == kNameReply ? kNameReplyLength : kReplyLength);
  if (replyKind == kStatusReply) {
    if (data.size() > 0) {
      const std::uint8_t status = byteAt(data, 0);
      shown.statusText = hexByte(status);
      // Keeps the low kModeBitCount bits: with six, the mask is 3F and status A3 yields 23.
      shown.modeBits = status & ((1u << kModeBitCount) - 1);
      // The error bit wins over the play state.
      shown.playStateText = QLatin1String((status & kStatusDeviceError) ? "ERR"
                                          : (status & kStatusPlaying)   ? "play"
                                                                        : "stop");
    }
    if (data.size() > 1) shown.volumeText = QString::number(byteAt(data, 1));
    if (data.size() > 2) shown.trackText = QString::number(byteAt(data, 2));
    if (data.size() > 3) shown.trackCountText = QString::number(byteAt(data, 3)) + QLatin1String(" tracks");
  } else if (replyKind == kTimeReply) {
    // Low byte first: 10 27 in hexadecimal is 16 + 256 * 39 = 10000, shown as 01:40:00.
    if (data.size() >= 2) shown.remainingTimeText = remainingTimeText(byteAt(data, 0) + 256u * byteAt(data, 1));
  } else if (replyKind == kNameReply) {
    shown.nameText = windows1252ToText(std::string(data));
  }
  return shown;
}
