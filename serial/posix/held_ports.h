#pragma once
// The ports this process holds open, by device number. A tty raises DTR and
// RTS at every open, also when it is open already, before any lock can refuse
// the opener: a second open of a port held here would change its owner's
// lines. Such a port is therefore refused without being opened.
#include <sys/types.h>

namespace platform {

// Marks the device as held; false when this process holds it already.
bool claimPort(dev_t device);
// Gives it back (after its descriptor is closed).
void releasePort(dev_t device);

}  // namespace platform
