#include "hand_over_pump.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

#include <tavlo-serial/hand_over.h>

HandOverPump::HandOverPump() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  const int fd = fd_;
  // Called on a reader thread. A full counter (never in practice) still
  // leaves the descriptor readable, so a failed write loses nothing.
  platform::setWakeMainThread([fd] {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(fd, &one, sizeof one);
  });
}

HandOverPump::~HandOverPump() {
  platform::setWakeMainThread(nullptr);
  close(fd_);
}

void HandOverPump::run() {
  std::uint64_t count;
  [[maybe_unused]] const auto got = read(fd_, &count, sizeof count);
  platform::checkSynchronize();
}
