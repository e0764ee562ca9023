// The panel built for a USB serial port (/dev/ttyUSB0 or /dev/ttyACM0), run
// inside the test guest against the simulator behind the test device: the
// device relays the port's line to the simulator's pseudo-terminal. "ALL
// infos" end to end, then the device pulled off the bus while the window
// runs. panel_on_usb_test.sh starts the simulator with the track list the
// expected texts below come from, and the device.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "all_infos_round.h"
#include "com_port.h"
#include "control_table.h"
#include "device_control.h"
#include "error_box_catcher.h"
#include "guest_guard.h"
#include "main_window.h"
#include "support/process_cpu_time.h"

namespace {

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read before any thread starts
  return value ? value : "";
}

// The device's answer to line, or the failure in its place (an exception
// would end the whole test program).
std::string askDevice(const std::string& line) {
  try {
    DeviceControl device(environmentValue("TAVLO_USB_CONTROL"));
    return device.ask(line);
  } catch (const std::exception& e) {
    return std::string("failed: ") + e.what();
  }
}

}  // namespace

class PanelOnUsbTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QCoreApplication::setApplicationName(QStringLiteral("Tavlo PC Link"));
    // The panel opens its designed port whatever the environment says; the
    // device must be the one behind it.
    QCOMPARE(QString::fromStdString(environmentValue("TAVLO_USB_PORT")), QString::fromStdString(designedPort()));
  }

  void allInfosDecodesStatusTimeAndName() {
    ErrorBoxCatcher boxes;
    TForm1 form;
    QVERIFY(form.ComPort1->IsOpen());
    checkAllInfosRound(form);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(boxes.texts(), QStringList());
  }

  // Last: the device does not come back.
  void unplugWhileRunningLeavesTheWindowQuiet() {
    ErrorBoxCatcher boxes;
    TForm1 form;
    QVERIFY(form.ComPort1->IsOpen());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QCOMPARE(QString::fromStdString(askDevice("UNPLUG")), QStringLiteral("OK"));
    QTRY_VERIFY_WITH_TIMEOUT(!form.ComPort1->IsOpen(), 10000);
    const auto cpuBefore = serial_test::processCpuTime();
    QTest::qWait(3000);
    const auto cpu = serial_test::processCpuTime() - cpuBefore;

    // Every button, then time for their timers and replies that never come.
    // That none of them reached the simulator, panel_on_usb_test.sh checks.
    for (QPushButton* button : form.findChildren<QPushButton*>()) {
      if (button->isEnabled()) QTest::mouseClick(button, Qt::LeftButton);
    }
    QTest::qWait(3000);
    std::printf(
        "[ panel    ] %s unplugged: CPU %.0f ms over 3 s after; %zu error box(es)%s%s; window %s; log after "
        "the buttons \"%s\"\n",
        designedPort().c_str(), std::chrono::duration<double, std::milli>(cpu).count(), boxes.boxes().size(),
        boxes.boxes().empty() ? "" : ": ", qPrintable(boxes.texts().join(QStringLiteral(" | "))),
        form.isVisible() ? "shown" : "gone",
        qPrintable(form.Memo1->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\\n"))));
    std::fflush(stdout);
    QVERIFY2(cpu < std::chrono::milliseconds(600), "CPU over 3 s after the unplug");
    QCOMPARE(boxes.texts(), QStringList());
    QVERIFY(form.isVisible());
    QVERIFY(!form.ComPort1->IsOpen());
  }
};

int main(int argc, char** argv) {
  // Before anything can open a port: this program opens a USB serial port.
  requireTestGuest();
  QApplication application(argc, argv);
  PanelOnUsbTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "panel_on_usb_test.moc"
