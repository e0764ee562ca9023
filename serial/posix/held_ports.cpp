#include "posix/held_ports.h"

#include <mutex>
#include <set>

namespace platform {
namespace {

// Opens run on the main thread; a reader thread gives its port back as it
// ends, which for a component still open at exit is after the exit-time
// destructors have begun: so the set is never destroyed.
struct HeldPorts {
  std::mutex mutex;
  std::set<dev_t> ports;
};

HeldPorts& held() {
  static HeldPorts* const instance = new HeldPorts;
  return *instance;
}

}  // namespace

bool claimPort(dev_t device) {
  HeldPorts& h = held();
  std::lock_guard lock(h.mutex);
  return h.ports.insert(device).second;
}

void releasePort(dev_t device) {
  HeldPorts& h = held();
  std::lock_guard lock(h.mutex);
  h.ports.erase(device);
}

}  // namespace platform
