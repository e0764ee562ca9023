// Every control of the main window against the window's design, row by row:
// kind, geometry, text, hint, font, settings, tab order and z-order; then the
// window's own settings. The expected table is typed here from the design, not
// taken from the code's control table, so a slip in either shows.
#include <QAccessible>
#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include "com_port.h"
#include "error_box_catcher.h"
#include "main_window.h"
#include "pty_pair.h"
#include "shape.h"
#include "theme.h"

namespace {

// Selects the widget class a row is cast to and the checks that apply to it. Shape is also left
// out of the screen reader checks.
enum Kind { Shape, Label, Edit, Button, CheckBox, Memo };

// One row of the design. The order of the rows is itself expected data: it gives the stacking,
// back to front, while tab gives the separate keyboard order. Button12 shows why text and shown
// differ: its caption is set as "GO && PLAY" and read out as "GO & PLAY".
struct Expected {
  const char* name;
  Kind kind;
  int left, top, width, height;
  const char* text;   // as designed ("&&" is one ampersand on screen)
  const char* shown;  // what a reader gets as the control's name or value
  const char* hint;
  int fontPx;  // 11: the window's font
  bool bold;
  int tab;  // -1: no tab stop
};

// clang-format off
const Expected Design[] = {
  {"Shape4",    Shape,    8,   136, 289, 26,  "",                "",                "",                                     11, false, -1},
  {"Shape2",    Shape,    8,   168, 289, 26,  "",                "",                "",                                     11, false, -1},
  {"Label1",    Label,    88,  171, 41,  20,  "0",               "0",               "STATUS BYTE",                          19, true,  -1},
  {"Label2",    Label,    192, 171, 97,  20,  "0",               "0",               "Nombre de pistes",                     16, true,  -1},
  {"Label5",    Label,    88,  139, 153, 20,  "",                "",                "",                                     19, true,  -1},
  {"Label6",    Label,    128, 171, 65,  20,  "-",               "-",               "",                                     16, true,  -1},
  {"Shape1",    Shape,    312, 8,   129, 153, "",                "",                "",                                     11, false, -1},
  {"Shape3",    Shape,    8,   104, 289, 26,  "",                "",                "",                                     11, false, -1},
  {"Label4",    Label,    88,  107, 105, 20,  "0",               "0",               "",                                     19, true,  -1},
  {"Shape5",    Shape,    224, 48,  34,  2,   "",                "",                "",                                     11, false, -1},
  {"Shape6",    Shape,    224, 88,  34,  2,   "",                "",                "",                                     11, false, -1},
  {"Shape7",    Shape,    256, 84,  2,   5,   "",                "",                "",                                     11, false, -1},
  {"Shape8",    Shape,    256, 50,  2,   5,   "",                "",                "",                                     11, false, -1},
  {"Button1",   Button,   8,   8,   73,  25,  "PLAY",            "PLAY",            "",                                     11, false,  0},
  {"Button4",   Button,   80,  8,   73,  25,  "STOP",            "STOP",            "",                                     11, false,  1},
  {"Edit1",     Edit,     232, 56,  49,  25,  "1",               "1",               "numéro de la piste à atteindre",       19, true,   2},
  {"Button5",   Button,   152, 40,  73,  25,  "GO",              "GO",              "se positionne sur la piste N",         11, false,  3},
  {"Button2",   Button,   152, 8,   73,  25,  "PAUSE",           "PAUSE",           "",                                     11, false,  4},
  {"Button3",   Button,   8,   40,  73,  25,  "set VOL",         "set VOL",         "ajuste le volume (commande 86)",       11, false,  5},
  {"Edit2",     Edit,     88,  39,  49,  25,  "1",               "1",               "volume (0-127)",                       19, true,   6},
  {"Button6",   Button,   9,   169, 72,  24,  "get STAT",        "get STAT",        "demande STATUS BYTE (commande 83)",    11, false,  7},
  {"Button7",   Button,   8,   136, 73,  25,  "get NAME",        "get NAME",        "demande le nom de la piste",           11, false,  8},
  {"Button8",   Button,   8,   104, 73,  25,  "get TIME",        "get TIME",        "demande la durée restante",            11, false,  9},
  {"Button10",  Button,   224, 8,   73,  25,  "ZAP",             "ZAP",             "joue la piste suivante",               11, false, 10},
  {"Button9",   Button,   320, 17,  65,  24,  "set MODE",        "set MODE",        "modifie MODE BYTE (commande 77)",      11, false, 11},
  {"Edit3",     Edit,     392, 15,  41,  24,  "0",               "0",               "valeur de MODE BYTE",                  19, true,  12},
  {"CheckBox1", CheckBox, 328, 48,  73,  17,  "continue",        "continue",        "",                                     11, false, 13},
  {"CheckBox2", CheckBox, 328, 64,  65,  17,  "loop",            "loop",            "",                                     11, false, 14},
  {"CheckBox3", CheckBox, 328, 80,  89,  17,  "vol local lock",  "vol local lock",  "",                                     11, false, 15},
  {"CheckBox4", CheckBox, 328, 96,  89,  17,  "trig local lock", "trig local lock", "",                                     11, false, 16},
  {"CheckBox5", CheckBox, 328, 112, 81,  17,  "led",             "led",             "",                                     11, false, 17},
  {"Button11",  Button,   312, 170, 65,  25,  "ALL infos",       "ALL infos",       "status, name et time",                 11, false, 18},
  {"Memo1",     Memo,     8,   208, 433, 57,  "",                "",                "",                                     16, false, 19},
  {"Button12",  Button,   152, 72,  73,  25,  "GO && PLAY",      "GO & PLAY",       "se positionne et démarre la piste N",  11, false, 20},
  {"Button13",  Button,   8,   72,  73,  25,  "set START",       "set START",       "défini la piste de démarrage",         11, false, 21},
  {"Button14",  Button,   384, 170, 57,  25,  "RESET",           "RESET",           "software reset",                       11, false, 22},
  {"CheckBox6", CheckBox, 328, 128, 81,  17,  "sorted",          "sorted",          "",                                     11, false, 23},
};
// clang-format on

const QColor BtnFace{240, 240, 240};

// The table holds accented text such as "numéro", so its bytes are decoded explicitly as UTF-8
// before being compared with a QString.
QString text(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

// All the tests look at one window, built once in initTestCase. They only read it, so they don't
// depend on each other's order; a test that typed, clicked or moved the window would spoil the
// initial state that the others expect.
class WindowDesignTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The pair comes first because the window is given its slave path and opens it while being
    // created.
    line_ = std::make_unique<tavlo::pty::PtyPair>();
    form_ = std::make_unique<TForm1>(line_->slavePath());
    // The catcher has been installed since this object was constructed, so an error box raised
    // while the window opened its port would be found here.
    QVERIFY(catcher_.boxes().empty());
    form_->show();
    // Waiting for exposure lets the later checks of geometry and position see a window that is
    // really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }

  void cleanupTestCase() {
    // The window goes before the pair, so that it closes its port while the terminal still exists.
    form_.reset();
    line_.reset();
  }

  // Makes one data row per control, named after it, so a failure report names the control and a
  // single one can be run by name. Only the index is passed, which spares registering Expected as
  // a meta type.
  void everyControlAsDesigned_data() {
    QTest::addColumn<int>("row");
    for (int i = 0; i < int(std::size(Design)); ++i) QTest::newRow(Design[i].name) << i;
  }

  // Checks what all controls have in common, then what belongs to the row's kind, then what a
  // screen reader is told. A failed QVERIFY or QCOMPARE leaves the function at once, which is why
  // pointers can be used right after their check.
  void everyControlAsDesigned() {
    QFETCH(int, row);
    const Expected& e = Design[row];
    // Only direct children count: geometry is relative to the parent, so the design's coordinates
    // hold only for controls placed on the window itself.
    auto* control = form_->findChild<QWidget*>(e.name, Qt::FindDirectChildrenOnly);
    QVERIFY(control);
    QCOMPARE(control->geometry(), QRect(e.left, e.top, e.width, e.height));
    QCOMPARE(control->toolTip(), text(e.hint));
    // This is the family asked for, not the one the system found; designFontResolvesToAMetricTwin
    // looks at the latter.
    QCOMPARE(control->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(control->font().pixelSize(), e.fontPx);
    QCOMPARE(control->font().bold(), e.bold);
    // Compares both ways: a control with a tab value must accept focus, and one with -1 must
    // refuse it altogether, by mouse click too.
    QCOMPARE(control->focusPolicy() != Qt::NoFocus, e.tab >= 0);

    switch (e.kind) {
      case Shape: {
        auto* shape = qobject_cast<TShape*>(control);
        QVERIFY(shape);
        // The four large panels are button-face grey, the bracket pieces white.
        const bool panel = e.width > 34 || e.height > 5;
        // The sizes tell the two sorts apart: Shape5 is 34 by 2 and Shape7 is 2 by 5, so neither
        // passes a limit and both must be white, while Shape3, at 289 by 26, is grey.
        QCOMPARE(shape->BrushColor(), panel ? BtnFace : QColor(Qt::white));
        QCOMPARE(shape->PenColor(), QColor(Qt::black));
        break;
      }
      case Label: {
        auto* label = qobject_cast<QLabel*>(control);
        QVERIFY(label);
        QCOMPARE(label->text(), text(e.text));
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(!label->wordWrap());
        // Label2 and Label6 are the exceptions; the other labels are set to the left. Vertical
        // centring applies to all of them.
        const bool centred = QByteArray(e.name) == "Label2" || QByteArray(e.name) == "Label6";
        QCOMPARE(label->alignment(), Qt::AlignVCenter | (centred ? Qt::AlignHCenter : Qt::AlignLeft));
        // Labels paint their own background in the same grey as the panels beneath them. Label1,
        // for example, lies wholly within Shape2.
        QVERIFY(label->autoFillBackground());
        QCOMPARE(label->palette().color(QPalette::Window), BtnFace);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::black));
        break;
      }
      case Edit: {
        auto* edit = qobject_cast<QLineEdit*>(control);
        QVERIFY(edit);
        QCOMPARE(edit->text(), text(e.text));
        // Edit1 takes at most three characters; 32767 is QLineEdit's own default, so the other
        // edits must have no limit set.
        QCOMPARE(edit->maxLength(), QByteArray(e.name) == "Edit1" ? 3 : 32767);
        QVERIFY(!edit->isReadOnly());
        QCOMPARE(edit->layoutDirection(), Qt::LeftToRight);
        QCOMPARE(edit->palette().color(QPalette::Text), QColor(Qt::black));
        break;
      }
      case Button: {
        auto* button = qobject_cast<QPushButton*>(control);
        QVERIFY(button);
        // QPushButton returns the caption as it was set, so Button12 must still have both
        // ampersands here.
        QCOMPARE(button->text(), text(e.text));
        QVERIFY(button->isEnabled());
        break;
      }
      case CheckBox: {
        auto* box = qobject_cast<QCheckBox*>(control);
        QVERIFY(box);
        QCOMPARE(box->text(), text(e.text));
        // All the boxes start unchecked, even though the port is already open by now.
        QVERIFY(!box->isChecked());
        QCOMPARE(box->palette().color(QPalette::Window), BtnFace);
        QVERIFY(box->autoFillBackground());
        break;
      }
      case Memo: {
        auto* memo = qobject_cast<QPlainTextEdit*>(control);
        QVERIFY(memo);
        QCOMPARE(memo->toPlainText(), QString());
        QVERIFY(memo->isReadOnly());
        QCOMPARE(memo->palette().color(QPalette::Base), QColor(Qt::black));
        QCOMPARE(memo->palette().color(QPalette::Text), QColor(0, 255, 0));
        QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // With both scroll bars off, a long line would run out of sight unless it wrapped at the
        // widget's width.
        QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        break;
      }
    }

    // What a screen reader gets: the caption (one ampersand), the hint, a value.
    if (e.kind != Shape) {
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
      QVERIFY(accessible);
      // Edits and the memo are read by their content, the other kinds by their caption: Edit1
      // gives "1" as its value, Button1 gives "PLAY" as its name.
      const QString read =
          e.kind == Edit || e.kind == Memo ? accessible->text(QAccessible::Value) : accessible->text(QAccessible::Name);
      QCOMPARE(read, text(e.shown));
      // Controls without a hint are passed over, so the table says nothing about their
      // description.
      if (*e.hint) QCOMPARE(accessible->text(QAccessible::Description), text(e.hint));
    }
  }

  // Qt stacks sibling widgets in the order of the parent's child list, later ones on top. A shape
  // must therefore come before the controls lying on it: if Shape2 came after Label1, it would
  // cover the label.
  void creationOrderIsTheZOrder() {
    QStringList stacked;
    for (QObject* child : form_->children()) {
      // Children that are not widgets have no place in the stacking and are skipped.
      if (child->isWidgetType()) stacked << child->objectName();
    }
    QStringList designed;
    for (const Expected& e : Design) designed << e.name;
    // Whole lists are compared, so an extra, missing or repeated control fails as surely as one
    // out of place.
    QCOMPARE(stacked, designed);
  }

  // Sorts the table's tab stops by value and checks that walking the window's focus chain meets
  // them in that order. The sorted list begins Button1, Button4, Edit1, Button5, which differs
  // from the row order, where Button2 comes later but Button5 follows Edit1 directly.
  void tabOrderFollowsTheTabValues() {
    std::vector<const Expected*> stops;
    for (const Expected& e : Design)
      if (e.tab >= 0) stops.push_back(&e);
    // The tab values run from 0 to 23 without repeats, so the sorted order is unambiguous.
    std::sort(stops.begin(), stops.end(), [](auto* a, auto* b) { return a->tab < b->tab; });
    QStringList designed;
    for (auto* e : stops) designed << e->name;

    QStringList chain;
    // The focus chain is a ring with no natural start, so the walk begins at the stop with the
    // lowest tab value.
    QWidget* w = form_->findChild<QWidget*>(designed.first());
    // Takes as many stops as the design has, which also ends the walk round the ring. The inner
    // loop passes over widgets that refuse focus, such as labels, and those whose parent is not
    // the window, such as parts inside a control. If a designed stop were missing, the walk would
    // come round and repeat an earlier one, and the lists would differ.
    for (int i = 0; i < designed.size(); ++i, w = w->nextInFocusChain()) {
      while (w->focusPolicy() == Qt::NoFocus || w->parentWidget() != form_.get()) w = w->nextInFocusChain();
      chain << w->objectName();
    }
    QCOMPARE(chain, designed);
  }

  void checkBoxesAndButtonsUseTheWindowFont() {
    // Their font is inherited, so it must resolve to the window's 11 px font.
    QCOMPARE(form_->Button12->font(), form_->font());
    // One button and one check box are compared with the window as a whole font, not just by
    // family and size.
    QCOMPARE(form_->CheckBox3->font(), form_->font());
  }

  void designFontResolvesToAMetricTwin() {
    // Tahoma (fonts-wine) stands in for MS Sans Serif when the latter is not
    // installed as a scalable font; bold must really be bold.
    const QFontInfo boldInfo(form_->Label1->font());
    // QFontInfo describes the font actually matched, whereas QFont only repeats the request.
    const QFontInfo regularInfo(form_->font());
    // Without the substitute font the family checks below could not hold, so the test is skipped
    // rather than failed.
    if (!QFile::exists("/usr/share/wine/fonts/tahoma.ttf")) QSKIP("fonts-wine is not installed");
    QCOMPARE(regularInfo.family(), QStringLiteral("Tahoma"));
    QCOMPARE(boldInfo.family(), QStringLiteral("Tahoma"));
    QVERIFY(boldInfo.bold());
    // Label1 asks for 19 pixels in the table, and the matched font must have that very size, not a
    // nearby one.
    QCOMPARE(boldInfo.pixelSize(), 19);
  }

  // Checks the window itself: title, fixed size, frame buttons, colours, font, icon and the
  // timer's initial state.
  void windowSettings() {
    // The title ends with the path of the port, which differs from run to run, so it is taken from
    // the pair.
    QCOMPARE(form_->windowTitle(),
             QStringLiteral("Tavlo PC Link Orvandel ") + QString::fromStdString(line_->slavePath()));
    QCOMPARE(form_->size(), QSize(451, 275));
    // Minimum and maximum both equal the size, so the user cannot resize the window.
    QCOMPARE(form_->minimumSize(), QSize(451, 275));
    QCOMPARE(form_->maximumSize(), QSize(451, 275));
    const Qt::WindowFlags flags = form_->windowFlags();
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(form_->palette().color(QPalette::Window), QColor(191, 205, 219));
    QVERIFY(form_->autoFillBackground());
    QCOMPARE(form_->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(form_->font().pixelSize(), 11);
    QVERIFY(!form_->font().bold());
    QVERIFY(!form_->windowIcon().isNull());
    // An icon never reports more than its largest image, so getting the full 32 by 32 back shows
    // that it holds one at least that big.
    QCOMPARE(form_->windowIcon().actualSize(QSize(32, 32)), QSize(32, 32));
    // The interval is already set, but the timer must not be running while nothing has been asked
    // of the panel.
    QVERIFY(!form_->Timer1->isActive());
    QCOMPARE(form_->Timer1->interval(), 250);
  }

  // Relies on no earlier test having moved the window since it was first shown.
  void centredOnTheDesktopWhenFirstShown() {
    const QRect screen = form_->screen()->availableGeometry();
    // The frame is measured, title bar included, against the area that desktop panels leave free.
    // Two pixels in all allow for rounding on both axes: a frame 451 wide on a screen of 1024
    // leaves 573 to share, which does not halve evenly.
    QVERIFY2((form_->frameGeometry().center() - screen.center()).manhattanLength() <= 2,
             qPrintable(QStringLiteral("window %1,%2 %3x%4 on %5x%6")
                            .arg(form_->x())
                            .arg(form_->y())
                            .arg(form_->width())
                            .arg(form_->height())
                            .arg(screen.width())
                            .arg(screen.height())));
  }

  // Reads the settings back from the component once the window has opened it, rather than from the
  // terminal device.
  void portHasItsDesignedSettings() {
    TComPort& port = *form_->ComPort1;
    QVERIFY(port.IsOpen());
    QCOMPARE(port.Baud(), 9600u);
    // QCOMPARE needs the same type on both sides, hence the cast here and the unsigned literals
    // around it.
    QCOMPARE(port.DataBits(), std::uint8_t(8));
    QCOMPARE(port.Parity(), ptNONE);
    QCOMPARE(port.StopBits(), sbONE);
    QCOMPARE(port.WinQSizeIn(), 8192u);
    QCOMPARE(port.WinQSizeOut(), 8192u);
    QCOMPARE(port.ReceiveMode(), rmRAW);
    // The terminator is kept in written form: six characters of text, not the two control
    // characters.
    QCOMPARE(port.GetTerminator(), std::string("#13#10"));
  }

 private:
  // Declared first, so it is installed before the window exists and removed after the window has
  // gone, even when a run ends without cleanup.
  ErrorBoxCatcher catcher_;
  std::unique_ptr<tavlo::pty::PtyPair> line_;
  std::unique_ptr<TForm1> form_;
};

// Supplies main with a QApplication, which widgets need before they are created. The moc output is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(WindowDesignTest)
#include "window_design_test.moc"
