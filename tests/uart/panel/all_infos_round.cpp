/*
 * Presses Button11 on the shown form and waits for the last text it needs, then checks the rest of
 * the window in one pass. Label5 is the signal that the round is over: the other fields and the
 * idle state are compared without a wait of their own, so they must be settled by the time it
 * reads GUEST07.
 */
#include "all_infos_round.h"

#include <cstdio>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "control_table.h"
#include "main_window.h"

namespace {

// Under TCG the guest runs many times slower than the host; every wait is
// bounded all the same.
constexpr int kReplyBoundMs = 30000;

}  // namespace

void checkAllInfosRound(TForm1& form) {
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));

  QTest::mouseClick(form.Button11, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(form.Label5->text(), QStringLiteral("GUEST07"), kReplyBoundMs);
  std::printf(
      "[ panel    ] %s: ALL infos: Label1 %s, Label6 %s, Edit2 %s, Edit1 %s, Label2 %s, Label4 %s, "
      "Label5 %s; log \"%s\"\n",
      designedPort().c_str(), qPrintable(form.Label1->text()), qPrintable(form.Label6->text()),
      qPrintable(form.Edit2->text()), qPrintable(form.Edit1->text()), qPrintable(form.Label2->text()),
      qPrintable(form.Label4->text()), qPrintable(form.Label5->text()),
      qPrintable(form.Memo1->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\\n"))));
  // Printed and flushed ahead of the comparisons, because a failed QCOMPARE returns from the
  // function at once and the values would be lost.
  std::fflush(stdout);
  // Power-on state: stopped, volume 64, on track 1 of 3, which lasts 321.09 s.
  QCOMPARE(form.Label1->text(), QStringLiteral("00"));
  QCOMPARE(form.Label6->text(), QStringLiteral("stop"));
  QCOMPARE(form.Edit2->text(), QStringLiteral("64"));
  QCOMPARE(form.Edit1->text(), QStringLiteral("1"));
  QCOMPARE(form.Label2->text(), QStringLiteral("3 tracks"));
  // 321.09 s is 5 minutes and 21.09 s, hence 05:21:09, the last pair being hundredths.
  QCOMPARE(form.Label4->text(), QStringLiteral("05:21:09"));
  // The whole log is compared, so a line left by any other exchange fails here.
  QCOMPARE(form.Memo1->toPlainText(), QStringLiteral("Tx>>:49\nRx<<: 47 55 45 53 54 30 37 00 "));
  QVERIFY(form.Button11->isEnabled());
  QVERIFY(!form.Timer1->isActive());
  QCOMPARE(form.ReplyKind, 0);
  QCOMPARE(form.WaitingReply, 0);
}
