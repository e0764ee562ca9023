#pragma once
// The kernel writes its own messages to the system console; a terminal
// program must never take it over. Decided with stat() and /proc/consoles,
// without opening anything.
#include <string>

// The device path a port name stands for: the name itself when it is a
// path, /dev/ttyS<n-1> for COMn (also written \\.\COMn), else empty: a
// network port (rfc2217://HOST:PORT) is no device here, never the console.
std::string portDevicePath(const std::string& port);

bool isSystemConsole(const std::string& port);
