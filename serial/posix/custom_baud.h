#pragma once
// Baud rates that the termios speed table lacks (250000, say), set and read
// through the kernel's termios2 interface.
#include <cstdint>

namespace platform {

// Rates outside the standard termios table, through termios2 and BOTHER.
// Kept apart because <asm/termbits.h> conflicts with <termios.h>.
bool setCustomBaud(int fd, std::uint32_t baud);
bool getCustomBaud(int fd, std::uint32_t& baud);

}  // namespace platform
