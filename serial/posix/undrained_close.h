#pragma once
// Closing a tty without waiting for its output to drain.
//
// A real port's close() waits until the driver has sent what it still holds,
// up to the port's closing wait (30 s by default). tcflush(TCOFLUSH) empties
// a UART's buffer, but not the USB serial core's own (ftdi_sio, cp210x,
// ch341, pl2303): it has no flush. Changing the closing wait needs
// CAP_SYS_ADMIN. The wait ends at a signal, though, and the close then goes
// on and drops what was left: so the calling thread is sent the wake signal
// (wake_signal.h) until close() has returned.
namespace platform {

// Closes fd, dropping the output the driver still holds. The calling thread
// takes the wake signal meanwhile, even if it blocks it, and none of it is
// left for the caller's later calls.
void closeWithoutDraining(int fd);

}  // namespace platform
