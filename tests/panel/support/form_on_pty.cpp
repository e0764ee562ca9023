/*
 * Builds the window on the pair's slave path and shows it.
 */
#include "form_on_pty.h"

#include <QtTest>

FormOnPty::FormOnPty() : form(line.slavePath()) {}

bool FormOnPty::show() {
  form.show();
  return QTest::qWaitForWindowExposed(&form);
}
