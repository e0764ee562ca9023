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

TForm1::TForm1() : TForm1(DesignedPort()) {}

TForm1::TForm1(const std::string& Port) : TComponent(nullptr) {
  theme::EnsureDesignFont();
  installHandOverPump(RunGuarded);
  form_activation::FollowFocus();

  ApplyWindowDesign();
  BuildControls(*this);
  CreatePort(Port);
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(Timer1Design.Interval);
  if (Timer1Design.Enabled) Timer1->start();
  connect(Timer1, &QTimer::timeout, this, [this] { RunGuarded([this] { Timer1Timer(Timer1); }); });
  BindMembers();

  // As the form is being created: an error is shown now, before the window is
  // first shown, and creation then completes.
  RunGuarded([this] { FormCreate(this); });
}

void TForm1::ApplyWindowDesign() {
  setObjectName(QStringLiteral("Form1"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
  setWindowTitle(QString::fromUtf8(Form1Design.Caption));
  setFixedSize(Form1Design.ClientWidth, Form1Design.ClientHeight);
  setWindowIcon(QIcon(QStringLiteral(":/tavlo-pc-link.png")));
  setFont(theme::DesignFont(Form1Design.Font.PixelSize, Form1Design.Font.Bold));
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Form1Design.Background);
  palette.setColor(QPalette::WindowText, theme::clWindowText);
  palette.setColor(QPalette::Button, theme::clBtnFace);
  palette.setColor(QPalette::ButtonText, theme::clWindowText);
  palette.setColor(QPalette::Base, theme::clWhite);
  palette.setColor(QPalette::Text, theme::clWindowText);
  setPalette(palette);
  setAutoFillBackground(true);
}

void TForm1::CreatePort(const std::string& Port) {
  ComPort1 = new TComPort(this);
  ComPort1->SetPort(Port);
  ComPort1->SetBaud(ComPort1Design.Baud);
  ComPort1->SetDataBits(ComPort1Design.DataBits);
  ComPort1->SetParity(ComPort1Design.Parity);
  ComPort1->SetStopBits(ComPort1Design.StopBits);
  ComPort1->SetWinQSizeIn(ComPort1Design.WinQSizeIn);
  ComPort1->SetWinQSizeOut(ComPort1Design.WinQSizeOut);
  ComPort1->SetReceiveMode(ComPort1Design.ReceiveMode);
  ComPort1->SetTerminator(ComPort1Design.Terminator);
  // Not guarded: an error in the component's own event goes back to its
  // reader, which ends; the window shows nothing for it.
  ComPort1->SetReceiveCallBack([this](const std::string& Data) { ComPort1ReceiveCallBack(Data); });
}

template <class Control>
Control* TForm1::FindControl(const char* Member) const {
  auto* control = findChild<Control*>(QLatin1String(Member), Qt::FindDirectChildrenOnly);
  if (!control) throw std::logic_error(std::string("control table has no ") + Member);
  return control;
}

void TForm1::BindMembers() {
  Button1 = FindControl<QPushButton>("Button1");
  Button4 = FindControl<QPushButton>("Button4");
  Edit1 = FindControl<QLineEdit>("Edit1");
  Button5 = FindControl<QPushButton>("Button5");
  Button2 = FindControl<QPushButton>("Button2");
  Button3 = FindControl<QPushButton>("Button3");
  Edit2 = FindControl<QLineEdit>("Edit2");
  Button6 = FindControl<QPushButton>("Button6");
  Button7 = FindControl<QPushButton>("Button7");
  Button8 = FindControl<QPushButton>("Button8");
  Label1 = FindControl<QLabel>("Label1");
  Label2 = FindControl<QLabel>("Label2");
  Label4 = FindControl<QLabel>("Label4");
  Button10 = FindControl<QPushButton>("Button10");
  Label5 = FindControl<QLabel>("Label5");
  Button9 = FindControl<QPushButton>("Button9");
  Edit3 = FindControl<QLineEdit>("Edit3");
  CheckBox1 = FindControl<QCheckBox>("CheckBox1");
  CheckBox2 = FindControl<QCheckBox>("CheckBox2");
  CheckBox3 = FindControl<QCheckBox>("CheckBox3");
  CheckBox4 = FindControl<QCheckBox>("CheckBox4");
  CheckBox5 = FindControl<QCheckBox>("CheckBox5");
  Label6 = FindControl<QLabel>("Label6");
  Button11 = FindControl<QPushButton>("Button11");
  Memo1 = FindControl<QPlainTextEdit>("Memo1");
  Button12 = FindControl<QPushButton>("Button12");
  Shape1 = FindControl<TShape>("Shape1");
  Button13 = FindControl<QPushButton>("Button13");
  Button14 = FindControl<QPushButton>("Button14");
  Shape2 = FindControl<TShape>("Shape2");
  Shape3 = FindControl<TShape>("Shape3");
  Shape4 = FindControl<TShape>("Shape4");
  Shape5 = FindControl<TShape>("Shape5");
  Shape6 = FindControl<TShape>("Shape6");
  Shape7 = FindControl<TShape>("Shape7");
  Shape8 = FindControl<TShape>("Shape8");
  CheckBox6 = FindControl<QCheckBox>("CheckBox6");
}

void TForm1::showEvent(QShowEvent* Event) {
  if (!FPlacedOnce) {
    FPlacedOnce = true;
    // Centred on the desktop the first time it is shown, frame included as far
    // as the window system has told its size.
    if (QScreen* screen = this->screen()) {
      QRect frame = frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  }
  QWidget::showEvent(Event);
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
