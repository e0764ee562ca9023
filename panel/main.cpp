// Tavlo PC Link: the control panel of a Tavlo track player on a serial line.
// It reads no command line, environment or configuration: the port and its
// settings are designed into the window.
#include <exception>
#include <iostream>
#include <string>

#include <QApplication>
#include <QIcon>

#include "error_box.h"
#include "main_window.h"
#include "program_name.h"

int main(int, char**) {
  // Qt gets a fixed list, never the operator's arguments: the program name and
  // the window systems to try in turn. X11 first: there the window can stay on
  // top, be centred and refuse a maximise box; Wayland clients cannot ask for
  // any of that. Wayland only where no X server answers.
  try {
    std::string program = programName();
    char platformOption[] = "-platform";
    char platforms[] = "xcb;wayland";
    char* toolkitArgv[] = {program.data(), platformOption, platforms, nullptr};
    int toolkitArgc = 3;
    QApplication application(toolkitArgc, toolkitArgv);
    // The application title: error box captions. Not the display name, which
    // Qt would append to the window's caption.
    QApplication::setApplicationName(QStringLiteral("Tavlo PC Link"));
    QApplication::setApplicationVersion(QStringLiteral("1.2.1.7"));
    QApplication::setOrganizationName(QStringLiteral("Orvandel"));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(programName()));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tavlo-pc-link.png")));
    try {
      Form1 = new TForm1();
      Form1->show();
      application.exec();
    } catch (const std::exception& e) {
      showErrorBox(e.what());
    }
    delete Form1;
    Form1 = nullptr;
  } catch (const std::exception& e) {
    // No application object to show a box with.
    std::cerr << programName() << ": " << e.what() << '\n';
  }
  return 0;
}
