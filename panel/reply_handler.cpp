// ComPort1ReceiveCallBack: logs and decodes the first chunk that arrives while
// a reply is awaited. Replies carry no length: a chunk shorter than its reply
// is read only as far as it goes; bytes it lacks are left out of the log, and
// the fields they would set keep their values.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "byte_text.h"
#include "device_protocol.h"
#include "main_window.h"

using namespace protocol;

namespace {

std::uint8_t byteAt(const std::string& data, std::size_t i) { return static_cast<std::uint8_t>(data[i]); }

// "%2.2u:%2.2u:%2.2u" of minutes, seconds and hundredths.
QString remainingTimeText(unsigned hundredths) {
  const unsigned seconds = hundredths / 100;
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'))
      .arg(hundredths % 100, 2, 10, QLatin1Char('0'));
}

}  // namespace

// A new line "Rx<<: " after the last line, left open for the bytes. An empty
// log, or one ending in a line break, gets the line with its own line break,
// as a line list inserts it.
void TForm1::AddReceiveLine() {
  QString text = Memo1->toPlainText();
  if (text.isEmpty() || text.endsWith(QLatin1Char('\n')))
    text += QLatin1String(RxPrefix) + QLatin1Char('\n');
  else
    text += QLatin1Char('\n') + QLatin1String(RxPrefix);
  Memo1->setPlainText(text);
}

void TForm1::AppendLoggedBytes(const std::string& Data, std::size_t From, std::size_t To) {
  QString text = Memo1->toPlainText();
  for (std::size_t i = From; i < To && i < Data.size(); ++i) text += HexByte(byteAt(Data, i)) + QLatin1Char(' ');
  Memo1->setPlainText(text);
}

void TForm1::ComPort1ReceiveCallBack(const std::string& Data) {
  if (ReplyKind != NoReply) {
    AddReceiveLine();
    AppendLoggedBytes(Data, 0, ReplyLength);

    if (ReplyKind == StatusReply) {
      if (Data.size() > 0) Label1->setText(HexByte(byteAt(Data, 0)));
      if (Data.size() > 1) Edit2->setText(QString::number(byteAt(Data, 1)));
      if (Data.size() > 2) Edit1->setText(QString::number(byteAt(Data, 2)));
      if (Data.size() > 3) Label2->setText(QString::number(byteAt(Data, 3)) + QLatin1String(" tracks"));
      if (Data.size() > 0) {
        const std::uint8_t status = byteAt(Data, 0);
        // Each box that changes runs its handler, which updates ModeByte and Edit3.
        QCheckBox* const boxes[ModeBitCount] = {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6};
        for (int bit = 0; bit < ModeBitCount; ++bit) boxes[bit]->setChecked(status & (1u << bit));
        Label6->setText(QLatin1String((status & StatusPlaying) ? "play" : "stop"));
        if (status & StatusDeviceError) Label6->setText(QStringLiteral("ERR"));
      }
    }

    if (ReplyKind == TimeReply && Data.size() >= 2) {
      Label4->setText(remainingTimeText(byteAt(Data, 0) + 256u * byteAt(Data, 1)));
    }

    if (ReplyKind == NameReply) {
      AppendLoggedBytes(Data, ReplyLength, NameReplyLength);
      Label5->setText(Windows1252ToText(Data));
    }
  }
  ReplyKind = NoReply;
  WaitingReply = 0;
}
