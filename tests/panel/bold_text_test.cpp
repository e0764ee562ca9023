// The window's bold texts: drawn in their control's bold font they carry
// clearly more ink than in its regular variant, at the designed pixel size;
// and the widest text each bold control can be given still fits it, drawn by
// the real control in the real window.
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QtTest>

#include "error_box_catcher.h"
#include "main_window.h"
#include "pty_pair.h"

namespace {

// Bold must carry at least this much more ink than regular. A bold face
// that only spaces the regular strokes wider measures 1.00; a regular face
// emboldened by the font engine about 1.5; the real bold faces of the
// fallback fonts 1.45 to 1.75. 1.3 stays well above anti-aliasing and hinting
// noise (a few per cent) and below every bold that reads as bold.
constexpr double MinBoldInkRatio = 1.3;

// Ink of a picture: the darkness of each pixel against the background,
// summed, in pixels of full black.
double inkOf(const QImage& image, const QRect& area, int backgroundGray) {
  double ink = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      ink += std::max(0, backgroundGray - qGray(image.pixel(x, y)));
    }
  }
  return ink / 255.0;
}

// Black text on white, with room around it for any overhang.
double textInk(const QFont& font, const QString& text) {
  const QFontMetrics metrics(font);
  QImage image(metrics.horizontalAdvance(text) + 4 * font.pixelSize(), 3 * font.pixelSize(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(2 * font.pixelSize(), 2 * font.pixelSize(), text);
  painter.end();
  return inkOf(image, image.rect(), 255);
}

// The text ink a control shows: its picture less its frame, against its own
// background colour.
double shownInk(QWidget* control) {
  const QImage image = control->grab().toImage();
  const int background = qGray(control->palette().color(control->backgroundRole()).rgb());
  return inkOf(image, image.rect().adjusted(2, 2, -2, -2), background);
}

QStringList numbers(int from, int to, const QString& suffix = {}) {
  QStringList texts;
  for (int n = from; n <= to; ++n) texts << QString::number(n) + suffix;
  return texts;
}

QStringList statusBytes() {
  QStringList texts;
  for (int n = 0; n < 256; ++n) texts << QString::asprintf("%2.2X", n);
  return texts;
}

QStringList remainingTimes() {
  QStringList texts;
  for (unsigned t = 0; t < 65536; ++t)
    texts << QString::asprintf("%2.2u:%2.2u:%2.2u", t / 100 / 60, t / 100 % 60, t % 100);
  return texts;
}

// Eight characters, the most a name reply holds: any printable ASCII
// character eight times over.
QStringList eightCharacterNames() {
  QStringList texts{QStringLiteral("TRACK02")};
  for (char c = ' '; c <= '~'; ++c) texts << QString(8, QLatin1Char(c));
  return texts;
}

// The texts, widest first by the font's advances; the first few are drawn.
QStringList widestFirst(const QStringList& texts, const QFont& font) {
  const QFontMetrics metrics(font);
  std::vector<std::pair<int, QString>> measured;
  for (const QString& text : texts) measured.emplace_back(-metrics.horizontalAdvance(text), text);
  std::stable_sort(measured.begin(), measured.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QStringList widest;
  for (std::size_t i = 0; i < std::min<std::size_t>(3, measured.size()); ++i) widest << measured[i].second;
  return widest;
}

void setShownText(QWidget* control, const QString& text) {
  if (auto* label = qobject_cast<QLabel*>(control)) label->setText(text);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->setText(text);  // cursor at the end, as the panel leaves it
}

QString shownText(QWidget* control) {
  if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text();
  return {};
}

}  // namespace

class BoldTextTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    line_ = std::make_unique<tavlo::pty::PtyPair>();
    form_ = std::make_unique<TForm1>(line_->slavePath());
    QVERIFY(catcher_.boxes().empty());
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }

  void cleanupTestCase() {
    form_.reset();
    line_.reset();
  }

  // Texts as the panel shows them after a status, time and name reply.
  void boldCarriesClearlyMoreInk_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<QString>("text");
    QTest::newRow("Label1") << "Label1" << 19 << "80";
    QTest::newRow("Label2") << "Label2" << 16 << "5 tracks";
    QTest::newRow("Label4") << "Label4" << 19 << "02:21:84";
    QTest::newRow("Label5") << "Label5" << 19 << "TRACK02";
    QTest::newRow("Label6") << "Label6" << 16 << "play";
    QTest::newRow("Edit1") << "Edit1" << 19 << "2";
    QTest::newRow("Edit2") << "Edit2" << 19 << "64";
    QTest::newRow("Edit3") << "Edit3" << 19 << "35";
  }

  void boldCarriesClearlyMoreInk() {
    QFETCH(QString, control);
    QFETCH(int, pixelSize);
    QFETCH(QString, text);
    auto* widget = form_->findChild<QWidget*>(control, Qt::FindDirectChildrenOnly);
    QVERIFY(widget);
    const QFont bold = widget->font();
    QFont regular = bold;
    regular.setBold(false);

    const QFontInfo boldInfo(bold);
    QVERIFY(boldInfo.bold());
    QCOMPARE(boldInfo.pixelSize(), pixelSize);
    QCOMPARE(QFontInfo(regular).pixelSize(), pixelSize);
    QCOMPARE(QFontInfo(regular).family(), boldInfo.family());

    const double regularInk = textInk(regular, text);
    const double boldInk = textInk(bold, text);
    QVERIFY(regularInk > 0);
    QVERIFY2(boldInk >= MinBoldInkRatio * regularInk,
             qPrintable(QStringLiteral("\"%1\" in %2 %3 px: bold ink %4, regular %5, ratio %6 < %7")
                            .arg(text, boldInfo.family())
                            .arg(pixelSize)
                            .arg(boldInk)
                            .arg(regularInk)
                            .arg(boldInk / regularInk, 0, 'f', 2)
                            .arg(MinBoldInkRatio)));
  }

  // Every text a bold control can be given, its widest ones drawn by the
  // control at its designed size: the same ink as when the control is given
  // ample width, so nothing is clipped or scrolled out of sight.
  void widestTextsFitTheirControls_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QStringList>("texts");
    const QStringList entries = numbers(-99, 999);  // what three characters can hold
    QTest::newRow("Label1 status byte") << "Label1" << statusBytes();
    QTest::newRow("Label2 track count") << "Label2" << numbers(0, 255, QStringLiteral(" tracks"));
    QTest::newRow("Label4 remaining time") << "Label4" << remainingTimes();
    QTest::newRow("Label5 track name") << "Label5" << eightCharacterNames();
    QTest::newRow("Label6 play state") << "Label6" << QStringList{"-", "play", "stop", "ERR"};
    QTest::newRow("Edit1 track number") << "Edit1" << entries;
    QTest::newRow("Edit2 volume") << "Edit2" << entries;
    QTest::newRow("Edit3 mode byte") << "Edit3" << entries;
  }

  void widestTextsFitTheirControls() {
    QFETCH(QString, control);
    QFETCH(QStringList, texts);
    auto* widget = form_->findChild<QWidget*>(control, Qt::FindDirectChildrenOnly);
    QVERIFY(widget);
    const QString designedText = shownText(widget);
    const QRect designed = widget->geometry();
    const QRect ample = designed.adjusted(0, 0, 200, 0);  // an even widening keeps centred text on whole pixels

    for (const QString& text : widestFirst(texts, widget->font())) {
      setShownText(widget, text);
      const double shown = shownInk(widget);
      widget->setGeometry(ample);
      const double whole = shownInk(widget);
      widget->setGeometry(designed);
      QVERIFY2(whole > 0, qPrintable(text));
      QVERIFY2(shown >= 0.995 * whole, qPrintable(QStringLiteral("\"%1\" in %2 (%3 px wide, text %4 px): ink %5 of %6")
                                                      .arg(text, control)
                                                      .arg(designed.width())
                                                      .arg(QFontMetrics(widget->font()).horizontalAdvance(text))
                                                      .arg(shown)
                                                      .arg(whole)));
    }
    setShownText(widget, designedText);
  }

 private:
  ErrorBoxCatcher catcher_;
  std::unique_ptr<tavlo::pty::PtyPair> line_;
  std::unique_ptr<TForm1> form_;
};

QTEST_MAIN(BoldTextTest)
#include "bold_text_test.moc"
