#include "main_window.h"

#include <stdexcept>

#include <QCheckBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "com_port.h"
#include "control_table.h"
#include "error_box.h"
#include "form_activation.h"
#include "form_builder.h"
#include "hand_over_pump.h"
#include "shape.h"
#include "theme.h"

TForm1* Form1 = nullptr;

TForm1::TForm1() : TForm1(designedPort()) {}

TForm1::TForm1(const std::string& port) : TComponent(nullptr) {
  theme::ensureDesignFont();
  installHandOverPump();
  form_activation::followFocus();

  applyWindowDesign();
  buildControls(*this);
  createPort(port);
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kTimer1Design.interval);
  if (kTimer1Design.enabled) Timer1->start();
  connect(Timer1, &QTimer::timeout, this, [this] { runGuarded([this] { Timer1Timer(Timer1); }); });
  bindMembers();

  // As the form is being created: an error is shown now, before the window is
  // first shown, and creation then completes.
  runGuarded([this] { FormCreate(this); });
}

void TForm1::applyWindowDesign() {
  setObjectName(QStringLiteral("Form1"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
  setWindowTitle(QString::fromUtf8(kForm1Design.caption));
  setFixedSize(kForm1Design.clientWidth, kForm1Design.clientHeight);
  setWindowIcon(QIcon(QStringLiteral(":/tavlo-pc-link.png")));
  setFont(theme::designFont(kForm1Design.font.pixelSize, kForm1Design.font.bold));
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, kForm1Design.background);
  palette.setColor(QPalette::WindowText, theme::clWindowText);
  palette.setColor(QPalette::Button, theme::clBtnFace);
  palette.setColor(QPalette::ButtonText, theme::clWindowText);
  palette.setColor(QPalette::Base, theme::clWhite);
  palette.setColor(QPalette::Text, theme::clWindowText);
  setPalette(palette);
  setAutoFillBackground(true);
}

void TForm1::createPort(const std::string& port) {
  ComPort1 = new TComPort(this);
  ComPort1->SetPort(port);
  ComPort1->SetBaud(kComPort1Design.baud);
  ComPort1->SetDataBits(kComPort1Design.dataBits);
  ComPort1->SetParity(kComPort1Design.parity);
  ComPort1->SetStopBits(kComPort1Design.stopBits);
  ComPort1->SetWinQSizeIn(kComPort1Design.winQSizeIn);
  ComPort1->SetWinQSizeOut(kComPort1Design.winQSizeOut);
  ComPort1->SetReceiveMode(kComPort1Design.receiveMode);
  ComPort1->SetTerminator(kComPort1Design.terminator);
  // Not guarded: an error in the component's own event goes back to its
  // reader, which ends; the window shows nothing for it.
  ComPort1->SetReceiveCallBack([this](const std::string& Data) { ComPort1ReceiveCallBack(Data); });
}

template <class Control>
Control* TForm1::findControl(const char* member) const {
  auto* control = findChild<Control*>(QLatin1String(member), Qt::FindDirectChildrenOnly);
  if (!control) throw std::logic_error(std::string("control table has no ") + member);
  return control;
}

void TForm1::bindMembers() {
  Button1 = findControl<QPushButton>("Button1");
  Button4 = findControl<QPushButton>("Button4");
  Edit1 = findControl<QLineEdit>("Edit1");
  Button5 = findControl<QPushButton>("Button5");
  Button2 = findControl<QPushButton>("Button2");
  Button3 = findControl<QPushButton>("Button3");
  Edit2 = findControl<QLineEdit>("Edit2");
  Button6 = findControl<QPushButton>("Button6");
  Button7 = findControl<QPushButton>("Button7");
  Button8 = findControl<QPushButton>("Button8");
  Label1 = findControl<QLabel>("Label1");
  Label2 = findControl<QLabel>("Label2");
  Label4 = findControl<QLabel>("Label4");
  Button10 = findControl<QPushButton>("Button10");
  Label5 = findControl<QLabel>("Label5");
  Button9 = findControl<QPushButton>("Button9");
  Edit3 = findControl<QLineEdit>("Edit3");
  CheckBox1 = findControl<QCheckBox>("CheckBox1");
  CheckBox2 = findControl<QCheckBox>("CheckBox2");
  CheckBox3 = findControl<QCheckBox>("CheckBox3");
  CheckBox4 = findControl<QCheckBox>("CheckBox4");
  CheckBox5 = findControl<QCheckBox>("CheckBox5");
  Label6 = findControl<QLabel>("Label6");
  Button11 = findControl<QPushButton>("Button11");
  Memo1 = findControl<QPlainTextEdit>("Memo1");
  Button12 = findControl<QPushButton>("Button12");
  Shape1 = findControl<TShape>("Shape1");
  Button13 = findControl<QPushButton>("Button13");
  Button14 = findControl<QPushButton>("Button14");
  Shape2 = findControl<TShape>("Shape2");
  Shape3 = findControl<TShape>("Shape3");
  Shape4 = findControl<TShape>("Shape4");
  Shape5 = findControl<TShape>("Shape5");
  Shape6 = findControl<TShape>("Shape6");
  Shape7 = findControl<TShape>("Shape7");
  Shape8 = findControl<TShape>("Shape8");
  CheckBox6 = findControl<QCheckBox>("CheckBox6");
}

void TForm1::setVisible(bool visible) {
  // Placed before the native window exists as well, so that it is created
  // there: once it exists, an X11 window manager gets a move only as a request,
  // and weston's ignores it and maps the window where it was created (on
  // weston 14 the top left corner, under its own panel).
  if (visible && !placedOnce_) centreOnScreen();
  QWidget::setVisible(visible);
}

void TForm1::showEvent(QShowEvent* event) {
  if (!placedOnce_) {
    placedOnce_ = true;
    centreOnScreen();
  }
  QWidget::showEvent(event);
}

void TForm1::centreOnScreen() {
  // Centred on the desktop, frame included as far as the window system has
  // told its size.
  if (QScreen* screen = this->screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

void TForm1::FormCreate(QObject*) {
  ComPort1->Open();
  // Opening leaves both lines low; the device needs them raised.
  ComPort1->SetDTR(true);
  ComPort1->SetRTS(true);
  ModeByte = 0;
  Memo1->clear();
  setWindowTitle(windowTitle() + QString::fromStdString(ComPort1->Port()));
}

void TForm1::FormDeactivate(QObject*) { ComPort1->Close(); }
