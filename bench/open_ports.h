#pragma once
// A port opened the way every job of the benchmark opens it: by the path of a
// pseudo-terminal's slave, with what the job needs and nothing else.
#include <string>

#include "com_port.h"

class QSerialPort;

namespace bench {

// False, with the reason on standard error, when it cannot be opened.
bool openQtPort(QSerialPort& port, const std::string& path);
// Throws EComError, as TComPort::Open does.
void openComPort(TComPort& port, const std::string& path, TReceiveMode mode);

}  // namespace bench
