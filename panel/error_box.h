#pragma once
// The application's error box, and the guard every handler of the panel runs
// in: an error that escapes a handler is shown here and the program goes on,
// so no exception ever crosses Qt's event loop.
#include <functional>
#include <string>

#include <QString>

// Shows the box: caption, error icon, OK. Tests install their own presenter
// so that no modal box is ever left open.
using ErrorBoxPresenter = std::function<void(const QString& caption, const QString& text)>;

// Installs next (empty restores the message box); returns the one before.
ErrorBoxPresenter setErrorBoxPresenter(ErrorBoxPresenter next);

// The text the box shows for message: a full stop is added when the last
// character sorts after the full stop.
std::string errorBoxText(const std::string& message);

// Shows message in the box, captioned with the application title.
void showErrorBox(const std::string& message);

// Runs handler; an exception that escapes it is shown in the error box.
void runGuarded(const std::function<void()>& handler) noexcept;
