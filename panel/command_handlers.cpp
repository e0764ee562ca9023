// The buttons, mode check boxes and timer: each button logs what it sends and
// writes the command byte, then the argument byte, as separate writes.
#include <stdexcept>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "byte_text.h"
#include "com_port.h"
#include "device_protocol.h"
#include "int_conversion.h"
#include "main_window.h"

using namespace protocol;

namespace {

std::string oneByte(std::uint8_t byte) { return std::string(1, static_cast<char>(byte)); }

}  // namespace

void TForm1::SendCommand(char Command, const char* Prefix) {
  Memo1->setPlainText(QLatin1String(Prefix) + HexByte(static_cast<std::uint8_t>(Command)));
  ComPort1->Send(oneByte(static_cast<std::uint8_t>(Command)));
}

void TForm1::SendCommandWithArgument(char Command, const QLineEdit* Field) {
  // A text that is not an integer raises here: nothing logged, nothing sent.
  const std::int32_t value = StrToInt(Field->text().toStdString());
  const auto argument = static_cast<std::uint8_t>(value & 0xFF);
  Memo1->setPlainText(QLatin1String(TxPrefix) + HexByte(static_cast<std::uint8_t>(Command)) + QLatin1Char(',') +
                      HexByte(argument));
  ComPort1->Send(oneByte(static_cast<std::uint8_t>(Command)));
  ComPort1->Send(oneByte(argument));
}

void TForm1::Button1Click(QObject*) { SendCommand(CmdPlay, TxPrefix); }
void TForm1::Button2Click(QObject*) { SendCommand(CmdPause, TxPrefix); }
void TForm1::Button4Click(QObject*) { SendCommand(CmdStop, TxPrefix); }
void TForm1::Button10Click(QObject*) { SendCommand(CmdNextTrack, TxPrefix); }
void TForm1::Button13Click(QObject*) { SendCommand(CmdSetStartTrack, TxPrefix); }
void TForm1::Button14Click(QObject*) { SendCommand(CmdReset, TxPrefix); }

void TForm1::Button6Click(QObject*) {
  ReplyKind = StatusReply;
  SendCommand(CmdGetStatus, TxPrefix);
}

void TForm1::Button8Click(QObject*) {
  ReplyKind = TimeReply;
  SendCommand(CmdGetTime, TxTimePrefix);
}

void TForm1::Button7Click(QObject*) {
  ReplyKind = NameReply;
  SendCommand(CmdGetName, TxPrefix);
}

void TForm1::Button5Click(QObject*) { SendCommandWithArgument(CmdGoTo, Edit1); }
void TForm1::Button12Click(QObject*) { SendCommandWithArgument(CmdGoToAndPlay, Edit1); }
void TForm1::Button3Click(QObject*) { SendCommandWithArgument(CmdSetVolume, Edit2); }
void TForm1::Button9Click(QObject*) { SendCommandWithArgument(CmdSetMode, Edit3); }

// ModeByte changes only here; typing into Edit3 changes the field alone.
void TForm1::ModeCheckBoxChanged(const QCheckBox* Box, std::uint8_t Mask) {
  if (Box->isChecked())
    ModeByte |= Mask;
  else
    ModeByte &= static_cast<std::uint8_t>(~Mask);
  Edit3->setText(QString::number(ModeByte));
}

void TForm1::CheckBox1Click(QObject*) { ModeCheckBoxChanged(CheckBox1, ModeContinue); }
void TForm1::CheckBox2Click(QObject*) { ModeCheckBoxChanged(CheckBox2, ModeLoop); }
void TForm1::CheckBox3Click(QObject*) { ModeCheckBoxChanged(CheckBox3, ModeVolumeLocalLock); }
void TForm1::CheckBox4Click(QObject*) { ModeCheckBoxChanged(CheckBox4, ModeTriggerLocalLock); }
void TForm1::CheckBox5Click(QObject*) { ModeCheckBoxChanged(CheckBox5, ModeLed); }
void TForm1::CheckBox6Click(QObject*) { ModeCheckBoxChanged(CheckBox6, ModeSorted); }

// "ALL infos": the status request now; the timer sends the time and name
// requests, each at the first tick after a chunk has arrived.
void TForm1::Button11Click(QObject*) {
  Button11->setEnabled(false);
  InfoStep = 1;
  WaitingReply = 1;
  Button6Click(this);
  Timer1->setInterval(10);
  Timer1->start();
  // The status request has gone out; the button stays disabled.
  if (!Timer1->isActive()) throw std::runtime_error("Pas assez de timers disponibles");
}

void TForm1::Timer1Timer(QObject*) {
  if (WaitingReply == 0) {
    WaitingReply = 1;
    if (InfoStep == 1) Button8Click(this);
    if (InfoStep == 2) Button7Click(this);
    ++InfoStep;
  }
  // Back to idle at the tick that sends the name request, without waiting
  // for the name reply.
  if (InfoStep == 3) {
    Timer1->stop();
    Button11->setEnabled(true);
  }
}
