// ComPort1ReceiveCallBack: logs and decodes the first chunk that arrives while
// a reply is awaited; DecodeReply says what the chunk shows.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "device_protocol.h"
#include "main_window.h"
#include "reply_decoding.h"

using namespace protocol;

namespace {

void setTextIfShown(QLabel* label, const std::optional<QString>& text) {
  if (text) label->setText(*text);
}

void setTextIfShown(QLineEdit* field, const std::optional<QString>& text) {
  if (text) field->setText(*text);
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

void TForm1::ComPort1ReceiveCallBack(const std::string& Data) {
  if (ReplyKind != NoReply) {
    const ReplyDisplay shown = DecodeReply(ReplyKind, Data);
    AddReceiveLine();
    Memo1->setPlainText(Memo1->toPlainText() + shown.LoggedBytes);

    setTextIfShown(Label1, shown.StatusText);
    setTextIfShown(Edit2, shown.VolumeText);
    setTextIfShown(Edit1, shown.TrackText);
    setTextIfShown(Label2, shown.TrackCountText);
    if (shown.ModeBits) {
      // Each box that changes runs its handler, which updates ModeByte and Edit3.
      QCheckBox* const boxes[ModeBitCount] = {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6};
      for (int bit = 0; bit < ModeBitCount; ++bit) boxes[bit]->setChecked(*shown.ModeBits & (1u << bit));
    }
    setTextIfShown(Label6, shown.PlayStateText);
    setTextIfShown(Label4, shown.RemainingTimeText);
    setTextIfShown(Label5, shown.NameText);
  }
  ReplyKind = NoReply;
  WaitingReply = 0;
}
