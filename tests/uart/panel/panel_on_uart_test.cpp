// The panel built for COM2, run inside the test guest: FormCreate opens the
// guest's 16550 under the kernel's 8250 driver, and the simulator plays the
// device on the host end of the wire. What a pseudo-terminal cannot show is
// checked here: DTR and RTS as the driver holds them, and the speed and stop
// bits as they reach the host end, changed from another line set there
// first. The driver script starts the simulator with the track list the
// expected texts below come from.
#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <QApplication>
#include <QtTest>

#include "all_infos_round.h"
#include "com_port.h"
#include "control_channel.h"
#include "descriptor_for.h"
#include "error_box_catcher.h"
#include "guest_guard.h"
#include "main_window.h"
#include "raw_line.h"
#include "uart_environment.h"

namespace {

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

// What the 8250 driver reports of path (/dev/ttyS<n>) in its own record,
// /proc/tty/driver/serial (root only): "1: uart:16550A ... rx:12 RTS|CTS|DTR",
// the lines it holds last. Read without opening the port: every open of a tty
// raises DTR and RTS by itself, so TIOCMGET on a second descriptor would see
// them high whatever the panel did. Empty when the port is not listed.
std::string driverReport(const std::string& path) {
  const std::string index = path.substr(path.find_last_not_of("0123456789") + 1);
  std::ifstream report("/proc/tty/driver/serial");
  std::string line;
  while (std::getline(report, line))
    if (line.starts_with(index + ":")) return line;
  return {};
}

// The host end's answer to line, or the control channel's failure in its
// place (an exception would end the whole test program).
std::string askHostEnd(const std::string& control, const std::string& line) {
  try {
    ControlChannel channel(control);
    return channel.ask(line);
  } catch (const std::exception& e) {
    return std::string("failed: ") + e.what();
  }
}

// Sets path's line with plain termios and closes it again: the line the host
// end shows until someone sets another.
bool setLineApart(const std::string& path, speed_t speed, tcflag_t frame) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool set = setRawLine(fd, speed, frame);
  ::close(fd);
  return set;
}

bool reportsLine(const std::string& report, const char* name) {
  const std::string lines = report.substr(report.rfind(' ') + 1);
  return QString::fromStdString(lines).split(QLatin1Char('|')).contains(QLatin1String(name));
}

}  // namespace

class PanelOnUartTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QCoreApplication::setApplicationName(QStringLiteral("Tavlo PC Link"));
    try {
      environment_ = UartEnvironment::fromEnvironment();
    } catch (const std::exception& e) {
      QFAIL(e.what());
    }
  }

  void formCreateOpensCom2WithDtrAndRtsRaised() {
    // Another line first, so that the host end's view below is the panel's doing.
    QVERIFY(setLineApart(environment_.port, B4800, CS8 | CSTOPB));
    const std::string before = askHostEnd(environment_.control, "TERMIOS");
    auto beforeFields = answerFields(before);
    QVERIFY2(beforeFields[""] == "OK", before.c_str());
    QCOMPARE(QString::fromStdString(beforeFields["speed"]), QStringLiteral("4800"));
    QCOMPARE(QString::fromStdString(beforeFields["cstopb"]), QStringLiteral("1"));

    ErrorBoxCatcher boxes;
    TForm1 form;
    QCOMPARE(boxes.texts(), QStringList());
    QVERIFY(form.ComPort1->IsOpen());
    QCOMPARE(form.windowTitle(), QStringLiteral("Tavlo PC Link Orvandel COM2"));
    // COM2 is the port of the wire the host end serves.
    QVERIFY2(descriptorFor(environment_.port).has_value(), environment_.port.c_str());

    const std::string report = driverReport(environment_.port);
    QVERIFY2(reportsLine(report, "DTR"), report.c_str());
    QVERIFY2(reportsLine(report, "RTS"), report.c_str());

    const std::string answer = askHostEnd(environment_.control, "TERMIOS");
    auto fields = answerFields(answer);
    QVERIFY2(fields[""] == "OK", answer.c_str());
    // A pseudo-terminal keeps 8 data bits without parity whatever the guest
    // sets, so the host end shows the speed and the stop bits only.
    QCOMPARE(QString::fromStdString(fields["speed"]), QStringLiteral("9600"));
    QCOMPARE(QString::fromStdString(fields["cstopb"]), QStringLiteral("0"));
  }

  void allInfosDecodesStatusTimeAndName() {
    ErrorBoxCatcher boxes;
    TForm1 form;
    QVERIFY(form.ComPort1->IsOpen());
    checkAllInfosRound(form);
    if (QTest::currentTestFailed()) return;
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
