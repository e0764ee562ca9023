// The panel built for COM2, run inside the test guest: FormCreate opens the
// guest's 16550 under the kernel's 8250 driver, and the simulator plays the
// device on the host end of the wire. What a pseudo-terminal cannot show is
// checked here: DTR and RTS as the driver holds them, and the speed and stop
// bits as they reach the host end. The driver script starts the simulator
// with the track list the expected texts below come from.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "com_port.h"
#include "control_channel.h"
#include "error_box_catcher.h"
#include "guest_guard.h"
#include "main_window.h"
#include "uart_environment.h"

namespace {

// Under TCG the guest runs many times slower than the host; every wait is
// bounded all the same.
constexpr int kReplyBoundMs = 30000;

// "OK speed=9600 csize=8 ..." as name/value pairs; the first word under "".
std::map<std::string, std::string> answerFields(const std::string& answer) {
  std::map<std::string, std::string> fields;
  std::istringstream words(answer);
  std::string word;
  words >> fields[""];
  while (words >> word) {
    const auto eq = word.find('=');
    if (eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return fields;
}

// The modem-control lines the driver holds for the port, read through a
// descriptor of our own (the panel's stays with its component); -1 when the
// port cannot be read.
int modemLines(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    qWarning("open %s: %s", path.c_str(), std::strerror(errno));
    return -1;
  }
  int lines = 0;
  const int result = ::ioctl(fd, TIOCMGET, &lines);
  const int error = errno;
  ::close(fd);
  if (result != 0) {
    qWarning("TIOCMGET on %s: %s", path.c_str(), std::strerror(error));
    return -1;
  }
  return lines;
}

}  // namespace

class PanelOnUartTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QCoreApplication::setApplicationName(QStringLiteral("Tavlo PC Link"));
    environment_ = UartEnvironment::fromEnvironment();
    // The panel opens COM2 whatever the environment says; the wire must be the
    // one that name reaches.
    QCOMPARE(environment_.port, std::string("/dev/ttyS1"));
  }

  void formCreateOpensCom2WithDtrAndRtsRaised() {
    ErrorBoxCatcher boxes;
    TForm1 form;
    QCOMPARE(boxes.texts(), QStringList());
    QVERIFY(form.ComPort1->IsOpen());
    QCOMPARE(form.windowTitle(), QStringLiteral("Tavlo PC Link Orvandel COM2"));

    const int lines = modemLines(environment_.port);
    QVERIFY(lines >= 0);
    QVERIFY2(lines & TIOCM_DTR, "DTR is low at the driver");
    QVERIFY2(lines & TIOCM_RTS, "RTS is low at the driver");

    ControlChannel control(environment_.control);
    const std::string answer = control.ask("TERMIOS");
    auto fields = answerFields(answer);
    QVERIFY2(fields[""] == "OK", answer.c_str());
    QCOMPARE(fields["speed"], std::string("9600"));
    QCOMPARE(fields["csize"], std::string("8"));
    QCOMPARE(fields["parenb"], std::string("0"));
    QCOMPARE(fields["cstopb"], std::string("0"));
  }

  void allInfosDecodesStatusTimeAndName() {
    ErrorBoxCatcher boxes;
    TForm1 form;
    QVERIFY(form.ComPort1->IsOpen());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QTest::mouseClick(form.Button11, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form.Label5->text(), QStringLiteral("GUEST07"), kReplyBoundMs);
    // Power-on state: stopped, volume 64, on track 1 of 3, which lasts 321.09 s.
    QCOMPARE(form.Label1->text(), QStringLiteral("00"));
    QCOMPARE(form.Label6->text(), QStringLiteral("stop"));
    QCOMPARE(form.Edit2->text(), QStringLiteral("64"));
    QCOMPARE(form.Edit1->text(), QStringLiteral("1"));
    QCOMPARE(form.Label2->text(), QStringLiteral("3 tracks"));
    QCOMPARE(form.Label4->text(), QStringLiteral("05:21:09"));
    QCOMPARE(form.Memo1->toPlainText(), QStringLiteral("Tx>>:49\nRx<<: 47 55 45 53 54 30 37 00 "));
    QVERIFY(form.Button11->isEnabled());
    QVERIFY(!form.Timer1->isActive());
    QCOMPARE(form.ReplyKind, 0);
    QCOMPARE(form.WaitingReply, 0);
    QCOMPARE(boxes.texts(), QStringList());
  }

 private:
  UartEnvironment environment_;
};

int main(int argc, char** argv) {
  // Before anything can open a port: this program opens COM2, a real UART.
  requireTestGuest();
  QApplication application(argc, argv);
  PanelOnUartTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "panel_on_uart_test.moc"
