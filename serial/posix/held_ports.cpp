#include "posix/held_ports.h"

#include <mutex>
#include <set>

namespace platform {
namespace {

// Opens run on the main thread; a reader thread gives its port back as it ends.
std::mutex heldMutex;
std::set<dev_t>& held() {
  static std::set<dev_t> ports;
  return ports;
}

}  // namespace

bool claimPort(dev_t device) {
  std::lock_guard lock(heldMutex);
  return held().insert(device).second;
}

void releasePort(dev_t device) {
  std::lock_guard lock(heldMutex);
  held().erase(device);
}

}  // namespace platform
