#include "error_box.h"

#include <exception>
#include <iostream>
#include <utility>

#include <QApplication>
#include <QMessageBox>

namespace {

ErrorBoxPresenter& presenter() {
  static ErrorBoxPresenter instance;
  return instance;
}

void showMessageBox(const QString& caption, const QString& text) {
  // The component's messages separate lines with a lone carriage return.
  QString shown = text;
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // Owned by the active window, so that the box stays above a stay-on-top form.
  QMessageBox box(QMessageBox::Critical, caption, shown, QMessageBox::Ok, QApplication::activeWindow());
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace

ErrorBoxPresenter setErrorBoxPresenter(ErrorBoxPresenter next) { return std::exchange(presenter(), std::move(next)); }

std::string errorBoxText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + '.';
  return message;
}

void showErrorBox(const std::string& message) {
  // The application title; main() sets it.
  const QString caption = QCoreApplication::applicationName();
  const QString text = QString::fromUtf8(errorBoxText(message));
  if (presenter())
    presenter()(caption, text);
  else
    showMessageBox(caption, text);
}

void runGuarded(const std::function<void()>& handler) noexcept {
  try {
    try {
      handler();
    } catch (const std::exception& e) {
      showErrorBox(e.what());
    } catch (...) {
      showErrorBox("Exception inconnue");
    }
  } catch (...) {
    // The box itself failed (out of memory): nothing better than stderr is left.
    std::cerr << "tavlo-pc-link: an error could not be shown\n";
  }
}
