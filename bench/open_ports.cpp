/*
 * Sets the path, and for a TComPort the receive mode too, before opening; openQtPort turns a
 * failed open into false, while openComPort catches nothing.
 */
#include "open_ports.h"

#include <cstdio>

#include <QSerialPort>

namespace bench {

bool openQtPort(QSerialPort& port, const std::string& path) {
  port.setPortName(QString::fromStdString(path));
  if (port.open(QIODevice::ReadWrite)) return true;
  std::fprintf(stderr, "QSerialPort cannot open %s: %s\n", path.c_str(), port.errorString().toLocal8Bit().data());
  return false;
}

void openComPort(TComPort& port, const std::string& path, TReceiveMode mode) {
  port.SetPort(path);
  port.SetReceiveMode(mode);
  port.Open();
}

}  // namespace bench
