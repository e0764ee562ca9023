// The panel built for a USB serial port (/dev/ttyUSB0 or /dev/ttyACM0), run
// inside the test guest against the simulator behind the test device: the
// device relays the port's line to the simulator's pseudo-terminal. "ALL
// infos" end to end; many status and name requests, whose replies an FT232
// may hand over in two packets; then the device pulled off the bus while the
// window runs. panel_on_usb_test.sh starts the simulator with the track list
// the expected texts below come from, and the device.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "all_infos_round.h"
#include "com_port.h"
#include "control_table.h"
#include "device_control.h"
#include "device_protocol.h"
#include "error_box_catcher.h"
#include "guest_guard.h"
#include "main_window.h"
#include "reply_decoding.h"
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

// Every control a reply sets, and the log, as one text: what the window shows.
QString shown(const TForm1& form) {
  QString boxes;
  for (const QCheckBox* box :
       {form.CheckBox1, form.CheckBox2, form.CheckBox3, form.CheckBox4, form.CheckBox5, form.CheckBox6}) {
    boxes += box->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
  }
  return QStringList{form.Label1->text(),      form.Edit2->text(),  form.Edit1->text(),
                     form.Label2->text(),      form.Label6->text(), form.Label4->text(),
                     form.Label5->text(),      form.Edit3->text(),  boxes,
                     form.Memo1->toPlainText()}
      .join(QLatin1Char('|'));
}

// Whether the window shows what the panel's decoding makes of data as the
// reply of kind: the log's last line and every field the chunk reaches.
bool showsDecoded(const TForm1& form, std::uint8_t kind, const std::string& data, QString& why) {
  const ReplyDisplay d = decodeReply(kind, data);
  const QString log = form.Memo1->toPlainText();
  const QString lastLine = log.mid(log.lastIndexOf(QLatin1Char('\n')) + 1);
  const auto differs = [&why](const char* what, const QString& seen, const QString& wanted) {
    if (seen == wanted) return false;
    why = QStringLiteral("%1 shows \"%2\", the first chunk gives \"%3\"").arg(QLatin1String(what), seen, wanted);
    return true;
  };
  if (differs("the log's last line", lastLine, QStringLiteral("Rx<<: ") + d.loggedBytes)) return false;
  if (d.statusText && differs("Label1", form.Label1->text(), *d.statusText)) return false;
  if (d.volumeText && differs("Edit2", form.Edit2->text(), *d.volumeText)) return false;
  if (d.trackText && differs("Edit1", form.Edit1->text(), *d.trackText)) return false;
  if (d.trackCountText && differs("Label2", form.Label2->text(), *d.trackCountText)) return false;
  if (d.playStateText && differs("Label6", form.Label6->text(), *d.playStateText)) return false;
  if (d.nameText && differs("Label5", form.Label5->text(), *d.nameText)) return false;
  return true;
}

// The share of replies of length bytes a chip hands over in two packets: its
// latency timer runs freely, so a tick falls between a reply's first and last
// byte (length - 1 character times at 9600 baud 8N1) with that time over the
// timer's period.
double chipSplitShare(std::size_t length, int latencyMs) {
  constexpr double kCharMs = 10.0 * 1000.0 / 9600.0;
  return std::min(1.0, static_cast<double>(length - 1) * kCharMs / latencyMs);
}

// The times in the device's ARRIVALS answer, in ms.
std::vector<double> arrivalTimesMs(const std::string& answer) {
  std::istringstream in(answer);
  std::string word;
  in >> word;  // OK
  std::vector<double> times;
  while (in >> word) times.push_back(std::stod(word) / 1000);
  return times;
}

// What a free-running timer of latencyMs makes of replies of length bytes
// that came at these times: the expected count of split replies and its
// standard deviation (each a chance of its own), and the mean span.
struct SplitExpectation {
  double splits = 0, deviation = 0, meanSpanMs = 0;
};
SplitExpectation splitExpectation(const std::vector<double>& arrivals, std::size_t length, int latencyMs) {
  SplitExpectation e;
  double variance = 0, spans = 0;
  std::size_t replies = 0;
  for (std::size_t at = 0; at + length <= arrivals.size(); at += length, ++replies) {
    const double span = arrivals[at + length - 1] - arrivals[at];
    const double p = std::min(1.0, span / latencyMs);
    e.splits += p;
    variance += p * (1 - p);
    spans += span;
  }
  e.deviation = std::sqrt(variance);
  e.meanSpanMs = replies ? spans / static_cast<double>(replies) : 0;
  return e;
}

// The value of NAME= in the device's answer; empty when absent.
std::string answerValue(const std::string& answer, const std::string& name) {
  const std::size_t at = answer.find(" " + name + "=");
  if (at == std::string::npos) return "";
  const std::size_t from = at + name.size() + 2;
  return answer.substr(from, answer.find(' ', from) - from);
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

  // Replies that the adapter hands over in several chunks (an FT232 sends
  // what it holds each time its latency timer runs out, whatever the reply):
  // the first chunk is decoded as the whole reply, and the rest changes
  // nothing the window shows; each chunk leaves no request awaited. How many
  // come split is about what a free-running timer gives the bytes as they
  // reached the device: a reply whose bytes came over span is split with
  // chance span / timer. The guest relays the simulator's bytes at the line's pace
  // or, under load, slower, so that expectation comes from the device's own
  // record of when each byte came (ARRIVALS), not from the line's pace; the
  // share a chip gives at the line's pace is printed beside it. The timer is
  // the one the device received (SET_LATENCY_TIMER), which must be the one
  // the run set (TAVLO_LATENCY_MS, else the chip's 16 ms).
  void splitRepliesAreDecodedFromTheirFirstChunk() {
    constexpr int kRequests = 200;
    const std::string asked = environmentValue("TAVLO_LATENCY_MS");
    const std::string state = askDevice("STATE");
    const std::string latency = answerValue(state, "latency");
    std::printf("[ split    ] %s: latency timer %s ms as the device received it (asked for %s ms)\n",
                designedPort().c_str(), latency.c_str(), asked.empty() ? "16" : asked.c_str());
    std::fflush(stdout);
    QCOMPARE(QString::fromStdString(latency), QString::fromStdString(asked.empty() ? "16" : asked));
    const int latencyMs = std::stoi(latency);
    ErrorBoxCatcher boxes;
    TForm1 form;
    QVERIFY(form.ComPort1->IsOpen());
    std::vector<std::string> chunks;
    QString afterFirst;
    bool awaitedAfterAChunk = false;
    form.ComPort1->SetReceiveCallBack([&](const std::string& data) {
      form.ComPort1ReceiveCallBack(data);
      chunks.push_back(data);
      if (chunks.size() == 1) afterFirst = shown(form);
      awaitedAfterAChunk = awaitedAfterAChunk || form.ReplyKind != 0 || form.WaitingReply != 0;
    });
    struct Request {
      const char* name;
      QPushButton* button;
      std::uint8_t kind;
      std::size_t length;
    };
    for (const Request& r : {Request{"status", form.Button6, protocol::kStatusReply, protocol::kReplyLength},
                             Request{"name", form.Button7, protocol::kNameReply, protocol::kNameReplyLength}}) {
      int split = 0;
      std::size_t mostChunks = 0;
      QCOMPARE(QString::fromStdString(askDevice("CLEAR")), QStringLiteral("OK"));
      for (int i = 0; i < kRequests; ++i) {
        chunks.clear();
        QTest::mouseClick(r.button, Qt::LeftButton);
        const auto arrived = [&] {
          std::size_t bytes = 0;
          for (const std::string& c : chunks) bytes += c.size();
          return bytes >= r.length;
        };
        const QString where = QStringLiteral("%1 request %2").arg(QLatin1String(r.name)).arg(i);
        QTRY_VERIFY2_WITH_TIMEOUT(arrived(), qPrintable(where + QStringLiteral(": no whole reply")), 3000);
        QString why;
        QVERIFY2(showsDecoded(form, r.kind, chunks.front(), why), qPrintable(where + QStringLiteral(": ") + why));
        if (chunks.size() > 1) {
          ++split;
          QCOMPARE(shown(form), afterFirst);
        }
        mostChunks = std::max(mostChunks, chunks.size());
      }
      const std::vector<double> arrivals = arrivalTimesMs(askDevice("ARRIVALS"));
      QVERIFY2(
          arrivals.size() == kRequests * r.length,
          qPrintable(
              QStringLiteral("the device relayed %1 bytes, not %2").arg(arrivals.size()).arg(kRequests * r.length)));
      const SplitExpectation e = splitExpectation(arrivals, r.length, latencyMs);
      // A split needs a tick within the reply, so no more than that
      // expectation's four standard deviations above it; under load the
      // component's reader may take two packets in one read, so as few as
      // half of it (four standard deviations below that).
      const double fewest = e.splits / 2 - 4 * e.deviation;
      const double most = e.splits + 4 * e.deviation + 2;
      const double atLine = chipSplitShare(r.length, latencyMs) * kRequests;
      std::printf(
          "[ split    ] %s: %d of %d %s replies (%.1f %%) came in more than one chunk (at most %zu); with the %d ms "
          "timer the bytes as they came (a reply over %.1f ms on average) give %.1f (%.1f %%), asserted %.0f to "
          "%.0f; a chip at the line's pace splits %.1f %%\n",
          designedPort().c_str(), split, kRequests, r.name, 100.0 * split / kRequests, mostChunks, latencyMs,
          e.meanSpanMs, e.splits, 100 * e.splits / kRequests, fewest, most, 100 * atLine / kRequests);
      std::fflush(stdout);
      QVERIFY2(split >= fewest && split <= most, qPrintable(QStringLiteral("%1 of %2 %3 replies split, %4 expected")
                                                                .arg(split)
                                                                .arg(kRequests)
                                                                .arg(QLatin1String(r.name))
                                                                .arg(e.splits)));
    }
    QVERIFY(!awaitedAfterAChunk);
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

    // Every button, then time for their timers and replies that never come:
    // each writes its transmit line as ever (the port is closed, so Send
    // does nothing), and no reply line follows.
    form.Memo1->clear();
    for (QPushButton* button : form.findChildren<QPushButton*>()) {
      if (button->isEnabled()) QTest::mouseClick(button, Qt::LeftButton);
    }
    QTest::qWait(3000);
    const QStringList logLines = form.Memo1->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    std::printf(
        "[ panel    ] %s unplugged: CPU %.0f ms over 3 s after; %zu error box(es)%s%s; window %s; log after "
        "the buttons \"%s\"\n",
        designedPort().c_str(), std::chrono::duration<double, std::milli>(cpu).count(), boxes.boxes().size(),
        boxes.boxes().empty() ? "" : ": ", qPrintable(boxes.texts().join(QStringLiteral(" | "))),
        form.isVisible() ? "shown" : "gone",
        qPrintable(form.Memo1->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\\n"))));
    std::fflush(stdout);
    QVERIFY2(cpu < std::chrono::milliseconds(600), "CPU over 3 s after the unplug");
    QVERIFY2(!logLines.isEmpty(), "the buttons wrote no transmit line");
    for (const QString& line : logLines) {
      QVERIFY2(line.startsWith(QLatin1String(protocol::kTxPrefix)), qPrintable(QStringLiteral("log line: ") + line));
    }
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
