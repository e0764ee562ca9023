// "ALL infos" against a scripted device on a pseudo-terminal: the whole path
// from the wire through the reader's hand-over into Qt's loop and the timer.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "error_box_catcher.h"
#include "main_window.h"
#include "pty_pair.h"
#include "scripted_device.h"

namespace {

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

}  // namespace

class AllInfosTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { line_ = std::make_unique<tavlo::pty::PtyPair>(); }
  void cleanup() { line_.reset(); }

  void asksForStatusTimeAndNameInTurn() {
    ScriptedDevice device(*line_, {{'S', {bytes({0xA3, 0x40, 0x05, 0x0C})}},
                                   {'T', {bytes({0x39, 0x30, 0x00, 0x00})}},
                                   {'I', {std::string("TRACK01\0", 8)}}});
    TForm1 form(line_->slavePath());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QTest::mouseClick(form.Button11, Qt::LeftButton);
    QVERIFY(!form.Button11->isEnabled());
    QVERIFY(form.Timer1->isActive());
    QCOMPARE(form.Timer1->interval(), 10);

    QTRY_COMPARE(form.Label5->text(), QStringLiteral("TRACK01"));
    QCOMPARE(device.received(), std::string("STI"));
    QCOMPARE(form.Label1->text(), QStringLiteral("A3"));
    QCOMPARE(form.Edit1->text(), QStringLiteral("5"));
    QCOMPARE(form.Label2->text(), QStringLiteral("12 tracks"));
    QCOMPARE(form.Label4->text(), QStringLiteral("02:03:45"));
    QCOMPARE(form.Memo1->toPlainText(), QStringLiteral("Tx>>:49\nRx<<: 54 52 41 43 4B 30 31 00 "));
    QVERIFY(form.Button11->isEnabled());
    QVERIFY(!form.Timer1->isActive());
    QCOMPARE(form.InfoStep, 3);
    QVERIFY(boxes_.boxes().empty());
  }

  void aSilentDeviceLeavesTheButtonDisabled() {
    ScriptedDevice device(*line_, {});
    TForm1 form(line_->slavePath());
    int ticks = 0;
    connect(form.Timer1, &QTimer::timeout, this, [&ticks] { ++ticks; });

    form.Button11->click();
    QTRY_COMPARE(device.received(), std::string("S"));
    // Count real ticks rather than sleeping: twenty of them pass, none sends.
    QTRY_VERIFY(ticks >= 20);
    QCOMPARE(device.received(), std::string("S"));
    QVERIFY(!form.Button11->isEnabled());
    QVERIFY(form.Timer1->isActive());
    QCOMPARE(form.InfoStep, 1);
    QCOMPARE(form.WaitingReply, 1);
    QCOMPARE(form.Memo1->toPlainText(), QStringLiteral("Tx>>:53"));
  }

  void theButtonComesBackWithTheNameRequestNotItsReply() {
    ScriptedDevice device(*line_, {{'S', {bytes({0x00, 0x01, 0x02, 0x03})}}, {'T', {bytes({0, 0, 0, 0})}}});
    TForm1 form(line_->slavePath());
    form.Button11->click();
    QTRY_COMPARE(device.received(), std::string("STI"));
    QTRY_VERIFY(form.Button11->isEnabled());
    QVERIFY(!form.Timer1->isActive());
    QCOMPARE(form.ReplyKind, 3);  // the name reply is still awaited
    QCOMPARE(form.WaitingReply, 1);
    QCOMPARE(form.InfoStep, 3);
  }

  void aStatusReplyInTwoChunksShiftsTheDecoding() {
    // The status reply's second half arrives only after the time request has
    // gone out, so it is read as the time reply; the device's name then goes
    // out at the following tick.
    ScriptedDevice device(
        *line_, {{'S', {bytes({0xA3, 0x40})}}, {'T', {bytes({0x05, 0x0C})}}, {'I', {std::string("TRACK02\0", 8)}}});
    TForm1 form(line_->slavePath());

    form.Button11->click();
    QTRY_COMPARE(form.Label5->text(), QStringLiteral("TRACK02"));
    QCOMPARE(device.received(), std::string("STI"));
    QCOMPARE(form.Label1->text(), QStringLiteral("A3"));
    QCOMPARE(form.Edit2->text(), QStringLiteral("64"));
    QCOMPARE(form.Edit1->text(), QStringLiteral("1"));  // the status byte 2 never came in time
    QCOMPARE(form.Label2->text(), QStringLiteral("0"));
    QCOMPARE(form.Label4->text(), QStringLiteral("00:30:77"));  // 0x0C05 = 3077 hundredths
    QVERIFY(form.Button11->isEnabled());
    QVERIFY(boxes_.boxes().empty());
  }

  void anUnexpectedChunkLetsTheNextRequestGo() {
    // A chunk that arrives with no request pending still ends the wait, so the
    // sequence goes on.
    ScriptedDevice device(*line_, {{'I', {std::string("X\0", 2)}}});
    TForm1 form(line_->slavePath());
    form.Button11->click();
    QTRY_COMPARE(device.received(), std::string("S"));
    form.ReplyKind = 0;  // as if the status reply had been read already
    QVERIFY(line_->writeAll(bytes({0x01})));
    QTRY_COMPARE(device.received(), std::string("ST"));
    QVERIFY(line_->writeAll(bytes({0x02})));  // read as a (short) time reply
    QTRY_COMPARE(device.received(), std::string("STI"));
    QTRY_VERIFY(form.Button11->isEnabled());
  }

 private:
  ErrorBoxCatcher boxes_;
  std::unique_ptr<tavlo::pty::PtyPair> line_;
};

QTEST_MAIN(AllInfosTest)
#include "all_infos_test.moc"
