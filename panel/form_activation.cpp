#include "form_activation.h"

#include <QApplication>
#include <QPointer>
#include <QWindow>

#include "error_box.h"
#include "main_window.h"

namespace form_activation {
namespace {

// The form that last had the focus among TForm1 windows. A focus change to a
// window of any other kind (message box, nothing at all for an application
// switch) leaves it in place.
QPointer<TForm1>& activeForm() {
  static QPointer<TForm1> form;
  return form;
}

TForm1* formOf(QWindow* window) {
  if (!window) return nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->windowHandle() == window) return qobject_cast<TForm1*>(top);
  }
  return nullptr;
}

void focusWindowChanged(QWindow* window) {
  TForm1* next = formOf(window);
  if (!next) return;
  QPointer<TForm1> previous = activeForm();
  activeForm() = next;
  if (previous && previous != next) {
    runGuarded([&] { previous->FormDeactivate(previous); });
  }
}

}  // namespace

void followFocus() {
  static bool connected = false;
  if (connected) return;
  connected = true;
  QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, &focusWindowChanged);
}

}  // namespace form_activation
