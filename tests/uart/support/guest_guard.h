#pragma once
// Programs that open the guest's serial ports (/dev/ttyS1, /dev/ttyS2,
// /dev/ttyUSB0) or a panel built for COM2 run only inside the test guest: on
// the host those names are real devices, and ttyS0 is the machine's console.
#include <string_view>

// The kernel command line token the test guest boots with.
inline constexpr std::string_view kGuestToken = "tavlo.guest=1";

// Whether a kernel command line (as /proc/cmdline reads) holds the token as
// one whole word.
bool cmdlineHasGuestToken(std::string_view cmdline);

// Whether this process runs inside the test guest (/proc/cmdline).
bool insideTestGuest();

// Prints "refusing: not inside the test guest" on stderr and exits with 2
// unless insideTestGuest(). Call it first, before any port is opened.
void requireTestGuest();
