#pragma once
// A system call that a signal interrupted before it did anything is made
// again, until it finishes or fails for another reason. Only for calls whose
// arguments stay right for the retry: a wait whose timeout counts down, or one
// that EINTR is meant to end (the serial line watcher's TIOCMIWAIT), loops itself.
#include <cerrno>

namespace platform {

// call returns a negative value with errno set when it fails, as system calls do.
template <typename Call>
auto retryOnEintr(Call call) {
  decltype(call()) result;
  while ((result = call()) < 0 && errno == EINTR) {
  }
  return result;
}

}  // namespace platform
