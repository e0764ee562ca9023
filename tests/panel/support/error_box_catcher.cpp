/*
 * Swaps in a presenter that records each box with the form's visibility at that moment, and hands
 * the saved one back on destruction. The lambda keeps this object's address, so nested catchers
 * must end in reverse order.
 */
#include "error_box_catcher.h"

#include <QApplication>
#include <QStringList>
#include <QWidget>

#include "main_window.h"

namespace {

bool anyFormVisible() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (qobject_cast<TForm1*>(top) && top->isVisible()) return true;
  }
  return false;
}

}  // namespace

ErrorBoxCatcher::ErrorBoxCatcher() {
  const auto record = [this](const QString& caption, const QString& text) {
    boxes_.push_back({caption, text, anyFormVisible()});
  };
  previous_ = setErrorBoxPresenter(record);
}

ErrorBoxCatcher::~ErrorBoxCatcher() { setErrorBoxPresenter(std::move(previous_)); }

QStringList ErrorBoxCatcher::texts() const {
  QStringList list;
  for (const CaughtBox& box : boxes_) list << box.text;
  return list;
}
