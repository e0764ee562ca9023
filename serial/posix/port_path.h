#pragma once
// How port names map to device paths on Linux, and which devices are off
// limits because the kernel uses them as the system console.
#include <optional>
#include <string>

namespace platform {

// "COMn" and "\\.\COMn" (n from 1) name /dev/ttyS{n-1}; a name that starts
// with "/" is a path used as it is. Anything else names no port.
std::optional<std::string> devicePathForPort(const std::string& name);

// Whether path is a device that /proc/consoles lists (or /dev/console itself).
// Decided with stat(), without opening the device.
bool isSystemConsole(const std::string& path);

}  // namespace platform
