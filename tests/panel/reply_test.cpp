// The reply display: chunks handed to ComPort1ReceiveCallBack after the
// request buttons, as one table. Each row names the fields it changes; every
// other field must keep its value.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "error_box_catcher.h"
#include "main_window.h"
#include "pty_pair.h"

using Chunks = std::vector<std::string>;
using Fields = QMap<QString, QString>;
// Chunks needs this to travel through the data table; Fields is a QMap of strings, which Qt's
// meta-type system handles by itself.
Q_DECLARE_METATYPE(Chunks)

namespace {

// Everything the reply handler may change, by object name. Check boxes read
// "1" or "0".
const char* const Watched[] = {"Memo1",     "Label1",    "Label2",    "Label4",    "Label5",
                               "Label6",    "Edit1",     "Edit2",     "Edit3",     "CheckBox1",
                               "CheckBox2", "CheckBox3", "CheckBox4", "CheckBox5", "CheckBox6"};

// Reads the watched controls into one map, so two states of the form can be compared by name. A
// qobject_cast to the wrong class gives null, so for a given control only the line for its own
// class stores a text.
Fields snapshot(const TForm1& form) {
  Fields fields;
  for (const char* name : Watched) {
    QObject* control = form.findChild<QObject*>(name);
    if (auto* label = qobject_cast<QLabel*>(control)) fields[name] = label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) fields[name] = edit->text();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) fields[name] = memo->toPlainText();
    if (auto* box = qobject_cast<QCheckBox*>(control)) fields[name] = box->isChecked() ? "1" : "0";
  }
  return fields;
}

// Takes ints so that values such as 0xA3 need no cast at the call, and keeps zero bytes, where a C
// string would end.
std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

}  // namespace

// Each test presses request buttons with click() and hands the reply straight to the receive
// handler, so nothing has to travel over the line and the window need not be shown. The
// pseudo-terminal is there only to give the form a port it can open.
class ReplyTest : public QObject {
  Q_OBJECT

 private slots:
  // Every data row gets a new form, so no label or check box carries over from the row before.
  void init() {
    line_ = std::make_unique<tavlo::pty::PtyPair>();
    form_ = std::make_unique<TForm1>(line_->slavePath());
    QVERIFY(boxes_.boxes().empty());
  }

  // The form goes first, while the line its port uses still exists.
  void cleanup() {
    form_.reset();
    line_.reset();
  }

  // A row lists only what differs from the form's state after the request buttons were pressed, so
  // a control whose value stays the same may be left out. In the log each received byte is two hex
  // digits and a blank.
  void replies_data() {
    QTest::addColumn<QString>("requests");  // buttons pressed first: S, T or I
    QTest::addColumn<Chunks>("chunks");
    QTest::addColumn<Fields>("changed");

    // Each request button replaces the log with its transmit line, and the reply follows on a
    // second line. The time line has a blank before 54, as its button writes it.
    const QString statusLog = "Tx>>:53\nRx<<: ";
    const QString timeLog = "Tx>>: 54\nRx<<: ";
    const QString nameLog = "Tx>>:49\nRx<<: ";

    // A3 is 1010 0011 in binary. The top bit gives "play"; bits 0, 1 and 5 tick boxes 1, 2 and 6,
    // and 1 + 2 + 32 makes 35 in Edit3. The next bytes are volume 0x40 = 64, track 5 and 0x0C = 12
    // tracks.
    QTest::newRow("status A3 40 05 0C") << "S" << Chunks{bytes({0xA3, 0x40, 0x05, 0x0C})}
                                        << Fields{{"Memo1", statusLog + "A3 40 05 0C "},
                                                  {"Label1", "A3"},
                                                  {"Edit2", "64"},
                                                  {"Edit1", "5"},
                                                  {"Label2", "12 tracks"},
                                                  {"CheckBox1", "1"},
                                                  {"CheckBox2", "1"},
                                                  {"CheckBox6", "1"},
                                                  {"Edit3", "35"},
                                                  {"Label6", "play"}};
    // Both top bits are set, and bit 6 decides the label. The six mode bits are zero, so no box
    // changes and Edit3 is not listed.
    QTest::newRow("status C0: error wins over play") << "S" << Chunks{bytes({0xC0, 0x00, 0x00, 0x00})}
                                                     << Fields{{"Memo1", statusLog + "C0 00 00 00 "},
                                                               {"Label1", "C0"},
                                                               {"Edit2", "0"},
                                                               {"Edit1", "0"},
                                                               {"Label2", "0 tracks"},
                                                               {"Label6", "ERR"}};
    // Bytes are read as unsigned: FF shows as 255, not -1.
    QTest::newRow("status 00: stop") << "S" << Chunks{bytes({0x00, 0x7F, 0xFF, 0xFF})}
                                     << Fields{{"Memo1", statusLog + "00 7F FF FF "},
                                               {"Label1", "00"},
                                               {"Edit2", "127"},
                                               {"Edit1", "255"},
                                               {"Label2", "255 tracks"},
                                               {"Label6", "stop"}};
    // The six low bits sum to 63. With neither top bit set the label reads "stop".
    QTest::newRow("status 3F: every mode bit") << "S" << Chunks{bytes({0x3F, 1, 2, 3})}
                                               << Fields{{"Memo1", statusLog + "3F 01 02 03 "},
                                                         {"Label1", "3F"},
                                                         {"Edit2", "1"},
                                                         {"Edit1", "2"},
                                                         {"Label2", "3 tracks"},
                                                         {"CheckBox1", "1"},
                                                         {"CheckBox2", "1"},
                                                         {"CheckBox3", "1"},
                                                         {"CheckBox4", "1"},
                                                         {"CheckBox5", "1"},
                                                         {"CheckBox6", "1"},
                                                         {"Edit3", "63"},
                                                         {"Label6", "stop"}};
    // Only the first four bytes count; 55 and 66 reach neither the log nor a field.
    QTest::newRow("status with more bytes than the reply") << "S" << Chunks{bytes({0x80, 9, 3, 4, 0x55, 0x66})}
                                                           << Fields{{"Memo1", statusLog + "80 09 03 04 "},
                                                                     {"Label1", "80"},
                                                                     {"Edit2", "9"},
                                                                     {"Edit1", "3"},
                                                                     {"Label2", "4 tracks"},
                                                                     {"Label6", "play"}};
    // The low byte comes first: 39 30 is 0x3039 = 12345. The last two decimal digits are the
    // seconds, 45, and the 123 before them are minutes, shown as 02:03. Bytes three and four are
    // logged but do not affect the time.
    QTest::newRow("time 39 30") << "T" << Chunks{bytes({0x39, 0x30, 0xAA, 0xBB})}
                                << Fields{{"Memo1", timeLog + "39 30 AA BB "}, {"Label4", "02:03:45"}};
    // The largest value, 65535, splits into 655 minutes and 35 seconds, so 10:55:35.
    QTest::newRow("time FF FF") << "T" << Chunks{bytes({0xFF, 0xFF, 0x00, 0x00})}
                                << Fields{{"Memo1", timeLog + "FF FF 00 00 "}, {"Label4", "10:55:35"}};
    QTest::newRow("time zero") << "T" << Chunks{bytes({0, 0, 0, 0})}
                               << Fields{{"Memo1", timeLog + "00 00 00 00 "}, {"Label4", "00:00:00"}};
    // The explicit length keeps the final zero byte in the chunk; it shows in the log but not in
    // the label.
    QTest::newRow("name TRACK01") << "I" << Chunks{std::string("TRACK01\0", 8)}
                                  << Fields{{"Memo1", nameLog + "54 52 41 43 4B 30 31 00 "}, {"Label5", "TRACK01"}};
    // The log stops after eight bytes, while the label takes the whole chunk.
    QTest::newRow("name longer than 8 bytes")
        << "I" << Chunks{std::string("ABCDEFGHIJ")}
        << Fields{{"Memo1", nameLog + "41 42 43 44 45 46 47 48 "}, {"Label5", "ABCDEFGHIJ"}};
    QTest::newRow("name stops at its zero byte")
        << "I" << Chunks{std::string("AB\0CD\0\0\0", 8)}
        << Fields{{"Memo1", nameLog + "41 42 00 43 44 00 00 00 "}, {"Label5", "AB"}};
    // E9, 80 and 93 are é, € and a left double quote in Windows-1252. Latin-1 has control codes at
    // 80 and 93, so this row tells the two encodings apart.
    QTest::newRow("name in Windows-1252")
        << "I" << Chunks{std::string("Caf\xE9 \x80\x93\0", 8)}
        << Fields{{"Memo1", nameLog + "43 61 66 E9 20 80 93 00 "}, {"Label5", QString::fromUtf8("Café €“")}};
    QTest::newRow("name is never markup")
        << "I" << Chunks{std::string("<b>x</b>")}
        << Fields{{"Memo1", nameLog + "3C 62 3E 78 3C 2F 62 3E "}, {"Label5", "<b>x</b>"}};
    // The first chunk ends the request, however short it is. The second then finds nothing
    // pending, so Edit1 and Label2 keep their values.
    QTest::newRow("split status: the rest is ignored") << "S" << Chunks{bytes({0xA3, 0x40}), bytes({0x05, 0x0C})}
                                                       << Fields{{"Memo1", statusLog + "A3 40 "},
                                                                 {"Label1", "A3"},
                                                                 {"Edit2", "64"},
                                                                 {"CheckBox1", "1"},
                                                                 {"CheckBox2", "1"},
                                                                 {"CheckBox6", "1"},
                                                                 {"Edit3", "35"},
                                                                 {"Label6", "play"}};
    // Fields whose bytes did not arrive stay as they were, here the volume, the track and the
    // track count.
    QTest::newRow("short status: one byte")
        << "S" << Chunks{bytes({0x01})}
        << Fields{
               {"Memo1", statusLog + "01 "}, {"Label1", "01"}, {"CheckBox1", "1"}, {"Edit3", "1"}, {"Label6", "stop"}};
    QTest::newRow("short status: three bytes") << "S" << Chunks{bytes({0x00, 0x10, 0x02})}
                                               << Fields{{"Memo1", statusLog + "00 10 02 "},
                                                         {"Label1", "00"},
                                                         {"Edit2", "16"},
                                                         {"Edit1", "2"},
                                                         {"Label6", "stop"}};
    // One byte cannot make the two-byte time, so it is logged and Label4 is left alone; the next
    // row shows that two bytes are enough.
    QTest::newRow("short time: one byte") << "T" << Chunks{bytes({0x39})} << Fields{{"Memo1", timeLog + "39 "}};
    QTest::newRow("short time: two bytes")
        << "T" << Chunks{bytes({0x39, 0x30})} << Fields{{"Memo1", timeLog + "39 30 "}, {"Label4", "02:03:45"}};
    QTest::newRow("short name") << "I" << Chunks{std::string("AB")}
                                << Fields{{"Memo1", nameLog + "41 42 "}, {"Label5", "AB"}};
    // An empty chunk still writes the receive prefix and, by the checks in replies(), ends the
    // request.
    QTest::newRow("empty chunk while a status is awaited")
        << "S" << Chunks{std::string()} << Fields{{"Memo1", statusLog}};
    QTest::newRow("empty chunk while a name is awaited") << "I" << Chunks{std::string()} << Fields{{"Memo1", nameLog}};
    // Without a request the chunk is not even logged, yet WaitingReply must still drop to 0.
    QTest::newRow("chunk with no request pending") << "" << Chunks{bytes({0xA3, 0x40, 0x05, 0x0C})} << Fields{};
    QTest::newRow("empty chunk with no request pending") << "" << Chunks{std::string()} << Fields{};
    // The second button replaces both the pending kind and the log, so the status line is gone and
    // the bytes are read as a time.
    QTest::newRow("the last request decides: status read as time")
        << "ST" << Chunks{bytes({0x39, 0x30, 0x05, 0x0C})}
        << Fields{{"Memo1", timeLog + "39 30 05 0C "}, {"Label4", "02:03:45"}};
    QTest::newRow("the last request decides: time read as name")
        << "TI" << Chunks{bytes({0x41, 0x42, 0x00, 0x01})}
        << Fields{{"Memo1", nameLog + "41 42 00 01 "}, {"Label5", "AB"}};
  }

  void replies() {
    QFETCH(QString, requests);
    QFETCH(Chunks, chunks);
    QFETCH(Fields, changed);

    for (QChar request : requests) {
      if (request == 'S') form_->Button6->click();
      if (request == 'T') form_->Button8->click();
      if (request == 'I') form_->Button7->click();
    }
    // Set to 1 so that the check for 0 at the end proves the handler cleared it.
    form_->WaitingReply = 1;  // as during "ALL infos"
    // Taken after the requests and before the chunks, so it already holds the transmit line. The
    // row's changes are laid over it, and every control not named must match its old value.
    Fields expected = snapshot(*form_);
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) expected[it.key()] = it.value();

    for (const std::string& chunk : chunks) form_->ComPort1ReceiveCallBack(chunk);

    const Fields shown = snapshot(*form_);
    for (const char* name : Watched) QCOMPARE(shown[name], expected[name]);
    // Whatever arrived, no request may stay pending afterwards.
    QCOMPARE(form_->ReplyKind, 0);
    QCOMPARE(form_->WaitingReply, 0);
    QVERIFY(boxes_.boxes().empty());
  }

  // Ticking box 1 makes ModeByte 1, then 99 is put in Edit3 by hand. The status byte 01 asks for
  // the state the boxes already have, so no box changes, no box handler runs, and the 99 survives.
  void checkBoxesThatDoNotChangeLeaveTheModeField() {
    form_->CheckBox1->setChecked(true);
    form_->Edit3->setText(QStringLiteral("99"));
    form_->Button6->click();
    form_->ComPort1ReceiveCallBack(bytes({0x01, 0, 0, 0}));
    QCOMPARE(form_->Edit3->text(), QStringLiteral("99"));
    QCOMPARE(form_->ModeByte, 1);
  }

  // Device bytes reach these labels as text: none may read it as markup.
  void labelsShowDeviceTextAsPlainText() {
    form_->Button7->click();
    form_->ComPort1ReceiveCallBack(std::string("<b>x</b>"));
    // A QLabel left at its default format guesses whether its text is markup, so each of these
    // labels must be set to plain text explicitly.
    for (QLabel* label : {form_->Label1, form_->Label2, form_->Label4, form_->Label5, form_->Label6})
      QCOMPARE(label->textFormat(), Qt::PlainText);
  }

  void receiveLineInAnEmptyLogGoesOnItsOwnLine() {
    // Not reachable through the buttons, which always leave a transmit line:
    // the line list then puts "Rx<<: " with its own line break.
    form_->ReplyKind = 1;
    form_->ComPort1ReceiveCallBack(bytes({0x00, 1, 2, 3}));
    // In the table's rows the bytes follow the prefix on the same line; here they start on the
    // next one.
    QCOMPARE(form_->Memo1->toPlainText(), QStringLiteral("Rx<<: \n00 01 02 03 "));
  }

 private:
  // One catcher serves the whole run, so a box caught in one row would also fail the check in the
  // next init. Declared first, it is destroyed after the form and the line.
  ErrorBoxCatcher boxes_;
  std::unique_ptr<tavlo::pty::PtyPair> line_;
  std::unique_ptr<TForm1> form_;
};

QTEST_MAIN(ReplyTest)
#include "reply_test.moc"
