#include "reply_decoding.h"

#include <string>

#include "byte_text.h"
#include "device_protocol.h"

using namespace protocol;

namespace {

std::uint8_t byteAt(std::string_view data, std::size_t i) { return static_cast<std::uint8_t>(data[i]); }

QString loggedBytes(std::string_view data, std::size_t count) {
  QString text;
  for (std::size_t i = 0; i < count && i < data.size(); ++i) text += HexByte(byteAt(data, i)) + QLatin1Char(' ');
  return text;
}

// "%2.2u:%2.2u:%2.2u" of minutes, seconds and hundredths.
QString remainingTimeText(unsigned hundredths) {
  const unsigned seconds = hundredths / 100;
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'))
      .arg(hundredths % 100, 2, 10, QLatin1Char('0'));
}

}  // namespace

ReplyDisplay DecodeReply(std::uint8_t ReplyKind, std::string_view Data) {
  ReplyDisplay shown;
  if (ReplyKind == NoReply) return shown;
  shown.LoggedBytes = loggedBytes(Data, ReplyKind == NameReply ? NameReplyLength : ReplyLength);
  if (ReplyKind == StatusReply) {
    if (Data.size() > 0) {
      const std::uint8_t status = byteAt(Data, 0);
      shown.StatusText = HexByte(status);
      shown.ModeBits = status & ((1u << ModeBitCount) - 1);
      // The error bit wins over the play state.
      shown.PlayStateText = QLatin1String((status & StatusDeviceError) ? "ERR"
                                          : (status & StatusPlaying)   ? "play"
                                                                       : "stop");
    }
    if (Data.size() > 1) shown.VolumeText = QString::number(byteAt(Data, 1));
    if (Data.size() > 2) shown.TrackText = QString::number(byteAt(Data, 2));
    if (Data.size() > 3) shown.TrackCountText = QString::number(byteAt(Data, 3)) + QLatin1String(" tracks");
  } else if (ReplyKind == TimeReply) {
    if (Data.size() >= 2) shown.RemainingTimeText = remainingTimeText(byteAt(Data, 0) + 256u * byteAt(Data, 1));
  } else if (ReplyKind == NameReply) {
    shown.NameText = Windows1252ToText(std::string(Data));
  }
  return shown;
}
