// Start-up of the main window: against a pseudo-terminal, against a port that
// does not exist, the error box, and FormDeactivate.
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "com_port.h"
#include "error_box_catcher.h"
#include "form_on_pty.h"
#include "main_window.h"
#include "pty_pair.h"
#include "recording_backend.h"
#include "wire.h"

namespace {

const QString kDesignedCaption = QStringLiteral("Tavlo PC Link Orvandel ");
constexpr const char* kMissingPort = "/nonexistent/tavlo-port";

}  // namespace

class StartUpTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // As main() does: the application title captions the error box.
    QCoreApplication::setApplicationName(QStringLiteral("Tavlo PC Link"));
  }

  void startUpOnAPseudoTerminal() {
    RecordingBackend port;
    FormOnPty panel;
    const TForm1& form = panel.form;
    const tavlo::pty::PtyPair& line = panel.line;

    QVERIFY(panel.boxes.boxes().empty());
    QVERIFY(form.ComPort1->IsOpen());
    QCOMPARE(form.windowTitle(), kDesignedCaption + QString::fromStdString(line.slavePath()));
    QCOMPARE(form.Memo1->toPlainText(), QString());
    QCOMPARE(form.ReplyKind, 0);
    QCOMPARE(form.ModeByte, 0);
    QCOMPARE(form.InfoStep, 0);
    QCOMPARE(form.WaitingReply, 0);

    // The open leaves both lines low; FormCreate then raises DTR, then RTS.
    const std::vector<std::string> events = port.events();
    QVERIFY(!events.empty());
    QCOMPARE(events.front(), "open " + line.slavePath());
    std::vector<std::string> lineChanges;
    for (const std::string& e : events)
      if (e.find("Dtr") != std::string::npos || e.find("Rts") != std::string::npos) lineChanges.push_back(e);
    QVERIFY(lineChanges.size() >= 2);
    QCOMPARE(lineChanges[lineChanges.size() - 2], std::string("SetDtr"));
    QCOMPARE(lineChanges.back(), std::string("SetRts"));
    QCOMPARE(events.back(), std::string("SetRts"));
  }

  void startUpOnAMissingPort() {
    ErrorBoxCatcher boxes;
    RecordingBackend port;
    TForm1 form(kMissingPort);

    // The box came while the window was being created, before it was shown.
    QCOMPARE(boxes.boxes().size(), std::size_t(1));
    const CaughtBox& box = boxes.boxes().front();
    QCOMPARE(box.caption, QStringLiteral("Tavlo PC Link"));
    QCOMPARE(box.text, QStringLiteral("TCOMPORT : cannot open /nonexistent/tavlo-port\rNo such file or directory."));
    QVERIFY(!box.formVisible);

    // The rest of FormCreate was skipped; creation completed all the same.
    QVERIFY(!form.ComPort1->IsOpen());
    QCOMPARE(form.windowTitle(), kDesignedCaption);
    QCOMPARE(port.events(), std::vector<std::string>{std::string("open ") + kMissingPort});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // The buttons still log and set the panel state; the sends go nowhere.
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QCOMPARE(form.Memo1->toPlainText(), QStringLiteral("Tx>>:4F"));
    QTest::mouseClick(form.Button6, Qt::LeftButton);
    QCOMPARE(form.Memo1->toPlainText(), QStringLiteral("Tx>>:53"));
    QCOMPARE(form.ReplyKind, 1);
    form.Edit1->setText(QStringLiteral("12"));
    QTest::mouseClick(form.Button5, Qt::LeftButton);
    QCOMPARE(form.Memo1->toPlainText(), QStringLiteral("Tx>>:44,0C"));
    QVERIFY(port.writes().empty());
    QCOMPARE(boxes.boxes().size(), std::size_t(1));
  }

  void anErrorInAHandlerIsShownAndTheProgramGoesOn() {
    FormOnPty panel;
    TForm1& form = panel.form;
    const ErrorBoxCatcher& boxes = panel.boxes;
    Wire wire(panel.line);
    QVERIFY(panel.show());

    form.Edit1->setText(QStringLiteral("abc"));
    QTest::mouseClick(form.Button5, Qt::LeftButton);
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("'abc' n'est pas une valeur entière correcte.")});
    QCOMPARE(boxes.boxes().front().caption, QStringLiteral("Tavlo PC Link"));
    QCOMPARE(form.Memo1->toPlainText(), QString());

    // The port is still open and the next command reaches the device.
    form.Edit1->setText(QStringLiteral("7"));
    QTest::mouseClick(form.Button5, Qt::LeftButton);
    QCOMPARE(form.Memo1->toPlainText(), QStringLiteral("Tx>>:44,07"));
    QTRY_COMPARE(wire.bytes(), std::string("D\x07"));
    QCOMPARE(boxes.boxes().size(), std::size_t(1));
  }

  void errorBoxAddsAFullStopAfterCharactersThatSortAfterIt_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("letter") << QByteArray("abc") << QByteArray("abc.");
    QTest::newRow("full stop") << QByteArray("abc.") << QByteArray("abc.");
    QTest::newRow("slash sorts after") << QByteArray("a/") << QByteArray("a/.");
    QTest::newRow("minus sorts before") << QByteArray("a-") << QByteArray("a-");
    QTest::newRow("exclamation") << QByteArray("abc!") << QByteArray("abc!");
    QTest::newRow("apostrophe sorts before") << QByteArray("'x'") << QByteArray("'x'");
    QTest::newRow("carriage return") << QByteArray("cannot open x\r") << QByteArray("cannot open x\r");
    QTest::newRow("accented letter") << QByteArray("enti\xC3\xA8re") << QByteArray("enti\xC3\xA8re.");
    QTest::newRow("empty") << QByteArray() << QByteArray();
  }

  void errorBoxAddsAFullStopAfterCharactersThatSortAfterIt() {
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, shown);
    QCOMPARE(QByteArray::fromStdString(errorBoxText(message.toStdString())), shown);
  }

  void deactivationOnlyWhenAnotherFormTakesTheFocus() {
    ErrorBoxCatcher boxes;
    tavlo::pty::PtyPair line;
    TForm1 first(line.slavePath());
    first.show();
    first.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&first));

    // A message box or any other kind of window taking the focus: no deactivation.
    QMessageBox message(QMessageBox::Information, QStringLiteral("x"), QStringLiteral("y"));
    message.show();
    message.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&message));
    QVERIFY(first.ComPort1->IsOpen());
    message.close();
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(first.ComPort1->IsOpen());
    first.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&first));
    QVERIFY(first.ComPort1->IsOpen());

    // Another form of the same class: the first one closes its port.
    TForm1 second(kMissingPort);
    second.show();
    second.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&second));
    QTRY_VERIFY(!first.ComPort1->IsOpen());
    QCOMPARE(boxes.boxes().size(), std::size_t(1));  // the second form's open failure only
  }

  // The window owns ComPort1 as a component owner: destroying the window
  // closes the port once, and the port is free again at once.
  void destroyingTheWindowClosesItsPort() {
    ErrorBoxCatcher boxes;
    tavlo::pty::PtyPair line;
    auto* form = new TForm1(line.slavePath());
    QCOMPARE(form->ComponentCount(), 1);
    QCOMPARE(form->Components(0), static_cast<TComponent*>(form->ComPort1));
    QCOMPARE(form->ComPort1->Owner(), static_cast<TComponent*>(form));
    QVERIFY(form->ComPort1->IsOpen());
    int closes = 0;
    form->ComPort1->SetOnPortClose([&](TObject*) { ++closes; });
    delete form;
    QCOMPARE(closes, 1);

    TComPort next(nullptr);
    next.SetPort(line.slavePath());
    next.Open();
    QVERIFY(next.IsOpen());
    QVERIFY(boxes.boxes().empty());
  }
};

QTEST_MAIN(StartUpTest)
#include "start_up_test.moc"
