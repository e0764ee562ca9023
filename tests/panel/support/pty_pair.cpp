/*
 * Opens a pseudo-terminal, makes the slave raw and the master non-blocking, then moves bytes
 * through the master end.
 */
#include "pty_pair.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

PtyPair::PtyPair() {
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
    throw std::system_error(errno, std::generic_category(), "openpty");
  termios settings{};
  // The current settings are read first because cfmakeraw changes only some of the fields.
  tcgetattr(slave_, &settings);
  cfmakeraw(&settings);
  tcsetattr(slave_, TCSANOW, &settings);
  // The flag is added to those already set; without it readAvailable would block once the line is
  // empty.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  slavePath_ = ttyname(slave_);
}

PtyPair::~PtyPair() {
  close(master_);
  close(slave_);
}

std::string PtyPair::readAvailable() {
  std::string bytes;
  char buffer[256];
  for (;;) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // An interrupted read is retried, so a signal cannot cut the result short.
    if (n < 0 && errno == EINTR) continue;
    return bytes;  // EAGAIN: nothing more waits
  }
}

void PtyPair::write(const std::string& bytes) {
  std::size_t done = 0;
  // A write may take only part of the bytes, so the loop goes on from done and returns once all
  // are taken.
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      throw std::system_error(errno, std::generic_category(), "write to pty master");
    }
  }
}
