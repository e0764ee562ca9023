#pragma once
// "ALL infos" on a window whose port has the simulator behind it, started with
// the guest's track list (sim_wire.sh, panel_on_usb_test.sh): the status, time
// and name replies decoded into the window's fields, the name's exchange left
// in the log, and the window idle again. Prints what the window shows.
class TForm1;

// Shows form and presses "ALL infos". A failed check returns from here, as
// QCOMPARE does: the caller asks QTest::currentTestFailed() when it goes on.
void checkAllInfosRound(TForm1& form);
