// The command panel: what each button logs and writes (the command byte and
// the argument byte as two writes), bad entries in the three edit fields, and
// the mode check boxes. The port is the real component on a pseudo-terminal,
// behind a backend that records each write call.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "error_box_catcher.h"
#include "main_window.h"
#include "pty_pair.h"
#include "recording_backend.h"
#include "wire.h"

using Writes = std::vector<std::string>;
// QVariant must know this vector type before addColumn and QFETCH can carry it through a data
// table.
Q_DECLARE_METATYPE(Writes)

class CommandTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before each test function and again before each data row. The error box catcher and the
  // recording backend come first, so they are in place when the form is built. The final clear
  // drops what start-up recorded, so a test compares only the writes of its own clicks.
  void init() {
    boxes_ = std::make_unique<ErrorBoxCatcher>();
    port_ = std::make_unique<RecordingBackend>();
    line_ = std::make_unique<tavlo::pty::PtyPair>();
    wire_ = std::make_unique<Wire>(*line_);
    form_ = std::make_unique<TForm1>(line_->slavePath());
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    port_->clear();
  }

  // Undoes init in reverse, so the form goes while its line and the backend still exist.
  void cleanup() {
    form_.reset();
    wire_.reset();
    line_.reset();
    port_.reset();
    boxes_.reset();
  }

  // An empty field name marks a button that takes no argument. The log is compared whole and
  // exactly, blanks included.
  void everyButtonLogsAndWrites_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("log");
    QTest::addColumn<Writes>("writes");
    QTest::addColumn<int>("replyKind");

    auto row = [](const char* name, const char* button, const char* field, const char* entry, const char* log,
                  Writes writes,
                  int replyKind) { QTest::newRow(name) << button << field << entry << log << writes << replyKind; };
    row("PLAY", "Button1", "", "", "Tx>>:4F", {"O"}, 0);
    row("PAUSE", "Button2", "", "", "Tx>>:21", {"!"}, 0);
    row("STOP", "Button4", "", "", "Tx>>:48", {"H"}, 0);
    row("ZAP", "Button10", "", "", "Tx>>:5A", {"Z"}, 0);
    row("set START", "Button13", "", "", "Tx>>:42", {"B"}, 0);
    row("RESET", "Button14", "", "", "Tx>>:58", {"X"}, 0);
    row("get STAT", "Button6", "", "", "Tx>>:53", {"S"}, 1);
    // This log line has a blank after the colon, unlike the other rows; the comparison needs it.
    row("get TIME", "Button8", "", "", "Tx>>: 54", {"T"}, 2);
    row("get NAME", "Button7", "", "", "Tx>>:49", {"I"}, 3);
    row("GO 12", "Button5", "Edit1", "12", "Tx>>:44,0C", {"D", "\x0C"}, 0);
    row("GO 7", "Button5", "Edit1", "7", "Tx>>:44,07", {"D", "\x07"}, 0);
    // The one-byte string is built by length, because a literal holding only a zero byte would
    // become an empty string and expect an empty write.
    row("GO 0", "Button5", "Edit1", "0", "Tx>>:44,00", {"D", std::string(1, '\0')}, 0);
    row("GO && PLAY 5", "Button12", "Edit1", "5", "Tx>>:45,05", {"E", "\x05"}, 0);
    // Only the low byte of the number is sent: 300 is 0x12C, so 2C goes out. In the same way -1
    // gives FF.
    row("set VOL 300", "Button3", "Edit2", "300", "Tx>>:56,2C", {"V", "\x2C"}, 0);
    row("set VOL -1", "Button3", "Edit2", "-1", "Tx>>:56,FF", {"V", "\xFF"}, 0);
    row("set VOL 200", "Button3", "Edit2", "200", "Tx>>:56,C8", {"V", "\xC8"}, 0);
    row("set MODE 35", "Button9", "Edit3", "35", "Tx>>:4D,23", {"M", "\x23"}, 0);
  }

  // Fills the row's field, if it has one, then clicks with a real mouse event, which is why init
  // waits for the window to be exposed.
  void everyButtonLogsAndWrites() {
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(QString, entry);
    QFETCH(QString, log);
    QFETCH(Writes, writes);
    QFETCH(int, replyKind);

    if (!field.isEmpty()) form_->findChild<QLineEdit*>(field)->setText(entry);
    QTest::mouseClick(form_->findChild<QPushButton*>(button), Qt::LeftButton);

    QCOMPARE(form_->Memo1->toPlainText(), log);
    QCOMPARE(port_->writes(), writes);  // one write per byte, command first
    // The pseudo-terminal carries no write boundaries, so the expected writes are joined into one
    // string. The bytes arrive a little later than the click, hence the retrying comparison.
    std::string onTheWire;
    for (const std::string& w : writes) onTheWire += w;
    QTRY_COMPARE(wire_->bytes(), onTheWire);
    QCOMPARE(int(form_->ReplyKind), replyKind);
    QVERIFY(boxes_->boxes().empty());
  }

  // Each row is either refused with an error text or accepted with one argument byte. An empty
  // error selects the second case in the test body.
  void badEntriesInTheEditFields_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("error");        // empty: accepted
    QTest::addColumn<QByteArray>("argument");  // the byte sent when accepted

    auto bad = [](const char* name, const char* field, const QString& entry) {
      QTest::newRow(name) << field << entry << QStringLiteral("'%1' n'est pas une valeur entière correcte.").arg(entry)
                          << QByteArray();
    };
    // Building the array from a count and a byte keeps a zero argument as one real byte, as the
    // "smallest" row needs.
    auto good = [](const char* name, const char* field, const char* entry, char byte) {
      QTest::newRow(name) << field << entry << QString() << QByteArray(1, byte);
    };
    bad("empty", "Edit1", "");
    bad("blanks only", "Edit2", "   ");
    bad("letters in set MODE", "Edit3", "abc");
    // Blanks are refused after the number but accepted before it, as the "leading blanks" row
    // shows.
    bad("trailing blank", "Edit1", "12 ");
    bad("digits then letters", "Edit2", "12abc");
    bad("exponent", "Edit3", "1e3");
    bad("decimal point", "Edit2", "1.5");
    bad("sign alone", "Edit1", "-");
    bad("sign before hexadecimal", "Edit3", "-$10");
    // One above the largest signed 32-bit number, 2147483647; the next row is one below the
    // smallest.
    bad("above 32 bits", "Edit2", "2147483648");
    bad("below 32 bits", "Edit2", "-2147483649");
    bad("hexadecimal above 32 bits", "Edit3", "$100000000");
    bad("hexadecimal without digits", "Edit3", "0x");
    bad("bare x prefix", "Edit3", "x1F");
    bad("non-ASCII", "Edit2", QStringLiteral("dé"));
    good("leading blanks", "Edit2", "  12", '\x0C');
    good("plus sign", "Edit2", "+5", '\x05');
    // 2147483647 is 0x7FFFFFFF, whose low byte is FF; the smallest, 0x80000000, ends in 00.
    good("largest", "Edit2", "2147483647", '\xFF');
    good("smallest", "Edit2", "-2147483648", '\x00');
    good("dollar hexadecimal", "Edit3", "$1F", '\x1F');
    good("0x hexadecimal", "Edit3", "0x1f", '\x1F');
    good("0X hexadecimal", "Edit3", "0XFF", '\xFF');
    // Hexadecimal may fill all 32 bits, although the same value written in decimal would be above
    // the limit.
    good("hexadecimal all ones", "Edit3", "$FFFFFFFF", '\xFF');
    good("blanks then hexadecimal", "Edit3", " $2A", '\x2A');
  }

  void badEntriesInTheEditFields() {
    QFETCH(QString, field);
    QFETCH(QString, entry);
    QFETCH(QString, error);
    QFETCH(QByteArray, argument);
    // Ties each edit field to the button that reads it and to the command byte that button sends.
    // A data row naming another field needs an entry here, since the search result is used without
    // a check for the end.
    const struct {
      const char* field;
      const char* button;
      char command;
    } users[] = {{"Edit1", "Button5", 'D'}, {"Edit2", "Button3", 'V'}, {"Edit3", "Button9", 'M'}};
    const auto* user = std::find_if(std::begin(users), std::end(users), [&](auto& u) { return field == u.field; });

    // A known text in the log shows whether a refused entry left it alone.
    form_->Memo1->setPlainText(QStringLiteral("before"));
    auto* edit = form_->findChild<QLineEdit*>(field);
    edit->setText(entry);
    QCOMPARE(edit->text(), entry);  // Edit1 takes at most 3 characters from the keyboard only
    QTest::mouseClick(form_->findChild<QPushButton*>(user->button), Qt::LeftButton);

    if (!error.isEmpty()) {
      QCOMPARE(boxes_->texts(), QStringList{error});
      QCOMPARE(form_->Memo1->toPlainText(), QStringLiteral("before"));
      // Not even the command byte may go out when the argument is refused.
      QVERIFY(port_->writes().empty());
    } else {
      QVERIFY(boxes_->boxes().empty());
      // The extra parentheses keep the commas inside the braces from splitting the macro's
      // arguments.
      QCOMPARE(port_->writes(), (Writes{std::string(1, user->command), argument.toStdString()}));
    }
  }

  // Each box adds or removes its own bit, and Edit3 shows the sum in decimal. Box 1 is worth 1 and
  // box 5 is worth 16, so the clicks give 1, 17, then 16. Box 6 adds 32 for 48, and box 3 adds 4
  // for 52.
  void modeCheckBoxesComposeTheModeByte() {
    QCheckBox* continueBox = form_->CheckBox1;
    QCheckBox* ledBox = form_->CheckBox5;
    continueBox->click();
    QCOMPARE(form_->Edit3->text(), QStringLiteral("1"));
    ledBox->click();
    QCOMPARE(form_->Edit3->text(), QStringLiteral("17"));
    continueBox->click();
    QCOMPARE(form_->Edit3->text(), QStringLiteral("16"));
    QCOMPARE(form_->ModeByte, 16);

    // Set by the program, a box runs its handler too.
    form_->CheckBox6->setChecked(true);
    QCOMPARE(form_->Edit3->text(), QStringLiteral("48"));
    form_->CheckBox3->setChecked(true);
    QCOMPARE(form_->ModeByte, 52);

    // Typing into Edit3 changes only the field; "set MODE" sends what it holds.
    form_->Edit3->clear();
    QTest::keyClicks(form_->Edit3, QStringLiteral("99"));
    QCOMPARE(form_->ModeByte, 52);
    QTest::mouseClick(form_->Button9, Qt::LeftButton);
    // The typed 99 is 0x63, so the byte comes from the field and not from ModeByte, which is still
    // 52.
    QCOMPARE(port_->writes(), (Writes{"M", "\x63"}));
    QCOMPARE(form_->Memo1->toPlainText(), QStringLiteral("Tx>>:4D,63"));
  }

  void trackFieldTakesThreeCharactersFromTheKeyboard() {
    form_->Edit1->clear();
    // Key events pass through the field's input limit, so the fourth digit is dropped.
    QTest::keyClicks(form_->Edit1, QStringLiteral("1234"));
    QCOMPARE(form_->Edit1->text(), QStringLiteral("123"));
  }

 private:
  std::unique_ptr<ErrorBoxCatcher> boxes_;
  std::unique_ptr<RecordingBackend> port_;
  std::unique_ptr<tavlo::pty::PtyPair> line_;
  std::unique_ptr<Wire> wire_;
  std::unique_ptr<TForm1> form_;
};

// Widgets need a QApplication, which this main creates; the moc include below it is needed because
// the Q_OBJECT class lives in a source file.
QTEST_MAIN(CommandTest)
#include "command_test.moc"
