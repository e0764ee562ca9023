#pragma once
// TForm1, the panel's one window: its controls, the port component ComPort1,
// the timer Timer1, the handlers, and the panel state shared by the command
// handlers and the reply handler.
//
// Creating the window builds every control from kControlTable, gives ComPort1
// its designed properties and then runs FormCreate, which opens the port.
//
// The window is a TComponent as well as a widget: it owns ComPort1 as a
// component owner does. Its TComponent base is destroyed before its QWidget
// base, so the port closes while the controls its callback writes to still
// exist.
#include <cstdint>
#include <string>

#include <QWidget>

#include "component.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class TComPort;
class TShape;

class TForm1 : public QWidget, public TComponent {
  Q_OBJECT

 public:
  // Opens the port designed into the program (the TAVLO_PORT build setting).
  TForm1();
  // Opens port instead: how tests point the window at a pseudo-terminal
  // before FormCreate runs.
  explicit TForm1(const std::string& port);

  // The first time it is shown, the window is centred on its screen.
  void setVisible(bool visible) override;

  TComPort* ComPort1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button4 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* Button5 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QPushButton* Button6 = nullptr;
  QPushButton* Button7 = nullptr;
  QPushButton* Button8 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label4 = nullptr;
  QPushButton* Button10 = nullptr;
  QLabel* Label5 = nullptr;
  QPushButton* Button9 = nullptr;
  QLineEdit* Edit3 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QCheckBox* CheckBox2 = nullptr;
  QCheckBox* CheckBox3 = nullptr;
  QCheckBox* CheckBox4 = nullptr;
  QCheckBox* CheckBox5 = nullptr;
  QLabel* Label6 = nullptr;
  QPushButton* Button11 = nullptr;
  QTimer* Timer1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* Button12 = nullptr;
  TShape* Shape1 = nullptr;
  QPushButton* Button13 = nullptr;
  QPushButton* Button14 = nullptr;
  TShape* Shape2 = nullptr;
  TShape* Shape3 = nullptr;
  TShape* Shape4 = nullptr;
  TShape* Shape5 = nullptr;
  TShape* Shape6 = nullptr;
  TShape* Shape7 = nullptr;
  TShape* Shape8 = nullptr;
  QCheckBox* CheckBox6 = nullptr;

  void Button1Click(QObject* Sender);
  void FormCreate(QObject* Sender);
  void FormDeactivate(QObject* Sender);
  void Button3Click(QObject* Sender);
  void Button2Click(QObject* Sender);
  void ComPort1ReceiveCallBack(const std::string& Data);
  void Button4Click(QObject* Sender);
  void Button5Click(QObject* Sender);
  void Button6Click(QObject* Sender);
  void Button7Click(QObject* Sender);
  void Button8Click(QObject* Sender);
  void Button10Click(QObject* Sender);
  void Button9Click(QObject* Sender);
  void CheckBox1Click(QObject* Sender);
  void CheckBox2Click(QObject* Sender);
  void CheckBox3Click(QObject* Sender);
  void CheckBox4Click(QObject* Sender);
  void CheckBox5Click(QObject* Sender);
  void CheckBox6Click(QObject* Sender);
  void Button11Click(QObject* Sender);
  void Timer1Timer(QObject* Sender);
  void Button12Click(QObject* Sender);
  void Button13Click(QObject* Sender);
  void Button14Click(QObject* Sender);

  // Panel state, zero when the window is created (there is one window for
  // the program's life). Values of ReplyKind: protocol::kNoReply and so on.
  std::uint8_t ReplyKind = 0;
  std::uint8_t ModeByte = 0;
  std::uint8_t InfoStep = 0;
  std::uint8_t WaitingReply = 0;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  template <class Control>
  Control* findControl(const char* member) const;
  void bindMembers();
  void applyWindowDesign();
  void createPort(const std::string& port);
  void centreOnScreen();

  // Command handlers' common steps.
  void sendCommand(char command, const char* prefix);
  void sendCommandWithArgument(char command, const QLineEdit* field);
  void modeCheckBoxChanged(const QCheckBox* box, std::uint8_t mask);

  // Reply handler's log step.
  void addReceiveLine();

  bool placedOnce_ = false;
};

// The program's main window, made by main().
extern TForm1* Form1;
