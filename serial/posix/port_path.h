#pragma once
// How port names map to device paths on Linux, and which devices are off
// limits because the kernel uses them as the system console.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// "COMn" and "\\.\COMn" (n from 1) name /dev/ttyS{n-1}; a name that starts
// with "/" is a path used as it is. Anything else names no port.
std::optional<std::string> devicePathForPort(const std::string& name);

// Whether path is a device that /proc/consoles lists (or /dev/console itself).
// Decided with stat(), without opening the device.
bool isSystemConsole(const std::string& path);

// Whether a list in the format of /proc/consoles names the device: a line
// ending in its "major:minor".
bool consolesListDevice(std::string_view consoles, dev_t device);

// Whether the file consolesFile, in that format, names the device. It is read
// through a close-on-exec descriptor, as the library's every descriptor, so
// that a child another thread starts meanwhile does not inherit it. A file
// that cannot be opened names nothing; a failed allocation throws.
bool listedAsConsole(dev_t device, const std::string& consolesFile);

}  // namespace platform
