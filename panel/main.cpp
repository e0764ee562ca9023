// Tavlo PC Link: the control panel of a Tavlo track player on a serial line.
// It reads no command line, environment or configuration: the port and its
// settings are designed into the window.
#include <exception>
#include <iostream>

#include <QApplication>
#include <QIcon>

#include "error_box.h"
#include "main_window.h"

int main(int, char**) {
  // Qt gets the program name only, never the operator's arguments.
  int toolkitArgc = 1;
  char programName[] = "tavlo-pc-link";
  char* toolkitArgv[] = {programName, nullptr};

  try {
    QApplication application(toolkitArgc, toolkitArgv);
    // The application title: error box captions. Not the display name, which
    // Qt would append to the window's caption.
    QApplication::setApplicationName(QStringLiteral("Tavlo PC Link"));
    QApplication::setApplicationVersion(QStringLiteral("1.2.1.7"));
    QApplication::setOrganizationName(QStringLiteral("Orvandel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tavlo-pc-link"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tavlo-pc-link.png")));
    try {
      Form1 = new TForm1();
      Form1->show();
      application.exec();
    } catch (const std::exception& e) {
      ShowErrorBox(e.what());
    }
    delete Form1;
    Form1 = nullptr;
  } catch (const std::exception& e) {
    // No application object to show a box with.
    std::cerr << "tavlo-pc-link: " << e.what() << '\n';
  }
  return 0;
}
