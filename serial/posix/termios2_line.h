#pragma once
// A port's speed and framing in and out of the kernel through termios2, which
// carries any rate as a number: applied in one step, then read back. Kept
// apart because <asm/termbits.h> conflicts with <termios.h>.
#include "posix/line_settings.h"

namespace platform {

bool readLine(int fd, LineSettings& line);

// How the driver behind fd reports framing: a pseudo-terminal forces it.
DriverFraming driverFramingOf(int fd);

// Puts fd in raw mode (no echo, no line editing, no flow control; VMIN 1, so
// that a non-blocking read of 0 can only mean a hang-up; line errors marked
// where marksLineErrors(framing) says so) with line, in one
// TCSETS2, and reads the line back. False when the driver refused the call,
// which then changed nothing, or put anything else in line's place: then the
// speed and framing in force before are put back (raw mode stays).
bool applyLine(int fd, const LineSettings& line, DriverFraming framing);

}  // namespace platform
