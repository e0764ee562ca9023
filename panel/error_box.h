#pragma once
// The application's error box, and the guard every handler of the panel runs
// in: an error that escapes a handler is shown here and the program goes on,
// so no exception ever crosses Qt's event loop.
#include <functional>
#include <string>

#include <QString>

// Shows the box: caption, error icon, OK. Tests install their own presenter
// so that no modal box is ever left open.
using ErrorBoxPresenter = std::function<void(const QString& Caption, const QString& Text)>;

// Installs Presenter (empty restores the message box); returns the one before.
ErrorBoxPresenter SetErrorBoxPresenter(ErrorBoxPresenter Presenter);

// The text the box shows for Message: a full stop is added when the last
// character sorts after the full stop.
std::string ErrorBoxText(const std::string& Message);

// Shows Message in the box, captioned with the application title.
void ShowErrorBox(const std::string& Message);

// Runs Handler; an exception that escapes it is shown in the error box.
void RunGuarded(const std::function<void()>& Handler) noexcept;
