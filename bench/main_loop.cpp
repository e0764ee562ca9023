/*
 * Sleeps on an eventfd between rounds of platform::checkSynchronize(). The hook set by the
 * constructor writes to the eventfd, waitForWake polls it, and runUntil and runFor start a new
 * round after each wake or timeout.
 */
#include "main_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/main_thread.h"

namespace bench {

using Clock = std::chrono::steady_clock;

MainLoop::MainLoop() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  const int fd = wakeFd_;
  platform::setWakeMainThread([fd] {
    const std::uint64_t one = 1;
    while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
  });
}

MainLoop::~MainLoop() {
  platform::setWakeMainThread(nullptr);
  close(wakeFd_);
}

void MainLoop::waitForWake(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Round up, so that a deadline less than a millisecond away still sleeps.
  pollfd p{wakeFd_, POLLIN, 0};
  if (poll(&p, 1, left > 0 ? static_cast<int>(left) + 1 : 0) > 0) {
    std::uint64_t count;
    // Reading resets the counter: three wakes before it leave 3 and end in one round. Left unread,
    // it would make every later poll return at once.
    [[maybe_unused]] auto n = read(wakeFd_, &count, sizeof count);
  }
}

bool MainLoop::runUntil(const std::function<bool()>& done, Clock::time_point deadline) {
  for (;;) {
    // Comes before both checks, so work already pending still counts when the deadline has passed.
    platform::checkSynchronize();
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    waitForWake(deadline);
  }
}

void MainLoop::runFor(Clock::duration duration) {
  const auto deadline = Clock::now() + duration;
  while (Clock::now() < deadline) {
    platform::checkSynchronize();
    waitForWake(deadline);
  }
}

}  // namespace bench
