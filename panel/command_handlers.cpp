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

void TForm1::sendCommand(char command, const char* prefix) {
  Memo1->setPlainText(QLatin1String(prefix) + hexByte(static_cast<std::uint8_t>(command)));
  ComPort1->Send(oneByte(static_cast<std::uint8_t>(command)));
}

void TForm1::sendCommandWithArgument(char command, const QLineEdit* field) {
  // A text that is not an integer raises here: nothing logged, nothing sent.
  const std::int32_t value = strToInt(field->text().toStdString());
  const auto argument = static_cast<std::uint8_t>(value & 0xFF);
  Memo1->setPlainText(QLatin1String(kTxPrefix) + hexByte(static_cast<std::uint8_t>(command)) + QLatin1Char(',') +
                      hexByte(argument));
  ComPort1->Send(oneByte(static_cast<std::uint8_t>(command)));
  ComPort1->Send(oneByte(argument));
}

void TForm1::Button1Click(QObject*) { sendCommand(kCmdPlay, kTxPrefix); }
void TForm1::Button2Click(QObject*) { sendCommand(kCmdPause, kTxPrefix); }
void TForm1::Button4Click(QObject*) { sendCommand(kCmdStop, kTxPrefix); }
void TForm1::Button10Click(QObject*) { sendCommand(kCmdNextTrack, kTxPrefix); }
void TForm1::Button13Click(QObject*) { sendCommand(kCmdSetStartTrack, kTxPrefix); }
void TForm1::Button14Click(QObject*) { sendCommand(kCmdReset, kTxPrefix); }

void TForm1::Button6Click(QObject*) {
  ReplyKind = kStatusReply;
  sendCommand(kCmdGetStatus, kTxPrefix);
}

void TForm1::Button8Click(QObject*) {
  ReplyKind = kTimeReply;
  sendCommand(kCmdGetTime, kTxTimePrefix);
}

void TForm1::Button7Click(QObject*) {
  ReplyKind = kNameReply;
  sendCommand(kCmdGetName, kTxPrefix);
}

void TForm1::Button5Click(QObject*) { sendCommandWithArgument(kCmdGoTo, Edit1); }
void TForm1::Button12Click(QObject*) { sendCommandWithArgument(kCmdGoToAndPlay, Edit1); }
void TForm1::Button3Click(QObject*) { sendCommandWithArgument(kCmdSetVolume, Edit2); }
void TForm1::Button9Click(QObject*) { sendCommandWithArgument(kCmdSetMode, Edit3); }

// ModeByte changes only here; typing into Edit3 changes the field alone.
void TForm1::modeCheckBoxChanged(const QCheckBox* box, std::uint8_t mask) {
  if (box->isChecked())
    ModeByte |= mask;
  else
    ModeByte &= static_cast<std::uint8_t>(~mask);
  Edit3->setText(QString::number(ModeByte));
}

void TForm1::CheckBox1Click(QObject*) { modeCheckBoxChanged(CheckBox1, kModeContinue); }
void TForm1::CheckBox2Click(QObject*) { modeCheckBoxChanged(CheckBox2, kModeLoop); }
void TForm1::CheckBox3Click(QObject*) { modeCheckBoxChanged(CheckBox3, kModeVolumeLocalLock); }
void TForm1::CheckBox4Click(QObject*) { modeCheckBoxChanged(CheckBox4, kModeTriggerLocalLock); }
void TForm1::CheckBox5Click(QObject*) { modeCheckBoxChanged(CheckBox5, kModeLed); }
void TForm1::CheckBox6Click(QObject*) { modeCheckBoxChanged(CheckBox6, kModeSorted); }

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
