// ComPort1ReceiveCallBack: logs and decodes the first chunk that arrives while
// a reply is awaited; decodeReply says what the chunk shows.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "device_protocol.h"
#include "main_window.h"
#include "reply_decoding.h"

using namespace protocol;

namespace {

// A label or an edit field keeps its text when the reply does not show it.
template <typename Control>
void setTextIfShown(Control* control, const std::optional<QString>& text) {
  if (text) control->setText(*text);
}

}  // namespace

// A new line "Rx<<: " after the last line, left open for the bytes. An empty
// log, or one ending in a line break, gets the line with its own line break,
// as a line list inserts it.
void TForm1::addReceiveLine() {
  QString text = Memo1->toPlainText();
  if (text.isEmpty() || text.endsWith(QLatin1Char('\n')))
    text += QLatin1String(kRxPrefix) + QLatin1Char('\n');
  else
    text += QLatin1Char('\n') + QLatin1String(kRxPrefix);
  Memo1->setPlainText(text);
}

void TForm1::ComPort1ReceiveCallBack(const std::string& Data) {
  if (ReplyKind != kNoReply) {
    const ReplyDisplay shown = decodeReply(ReplyKind, Data);
    addReceiveLine();
    Memo1->setPlainText(Memo1->toPlainText() + shown.loggedBytes);

    setTextIfShown(Label1, shown.statusText);
    setTextIfShown(Edit2, shown.volumeText);
    setTextIfShown(Edit1, shown.trackText);
    setTextIfShown(Label2, shown.trackCountText);
    if (shown.modeBits) {
      // Each box that changes runs its handler, which updates ModeByte and Edit3.
      QCheckBox* const boxes[kModeBitCount] = {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6};
      for (int bit = 0; bit < kModeBitCount; ++bit) boxes[bit]->setChecked(*shown.modeBits & (1u << bit));
    }
    setTextIfShown(Label6, shown.playStateText);
    setTextIfShown(Label4, shown.remainingTimeText);
    setTextIfShown(Label5, shown.nameText);
  }
  ReplyKind = kNoReply;
  WaitingReply = 0;
}
