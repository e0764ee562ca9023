#pragma once
// A guest port set raw with plain termios, apart from the component under
// test: the control channel's port, and the probe's view of the data wire.
#include <termios.h>

// Raw, no flow control, the receiver on, at speed with frame (CS5..CS8 and
// any of PARENB, PARODD, CSTOPB). False, with errno set, when it fails.
bool setRawLine(int fd, speed_t speed, tcflag_t frame);
