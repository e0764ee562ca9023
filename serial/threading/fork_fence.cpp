#include "threading/fork_fence.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "threading/futex.h"

namespace platform {
namespace {

struct Fence {
  std::atomic<std::uint32_t> forking{0};  // forks being made now, by any thread
  std::atomic<std::uint32_t> active{0};   // sections under way
};

// Atomics alone: nothing to destroy at exit, when reader threads may still
// release themselves, and nothing to allocate on first use in a section.
Fence& fence() {
  static Fence instance;
  return instance;
}

// Every order here is sequentially consistent: a section counts itself in
// before it looks for a fork, and a fork counts itself in before it looks for
// sections, so at least one of them sees the other.
void waitForSections() {
  Fence& f = fence();
  f.forking.fetch_add(1);
  for (;;) {
    const std::uint32_t active = f.active.load();
    if (active == 0) return;
    futexWait(f.active, active);
  }
}

void letSectionsGo() {
  Fence& f = fence();
  f.forking.fetch_sub(1);
  futexWakeAll(f.forking);
}

// The child has only the thread that forked: no section is under way there,
// and no other fork.
void resetInChild() {
  Fence& f = fence();
  f.forking.store(0);
  f.active.store(0);
}

}  // namespace

bool ForkFence::install() {
  static bool installed = false;
  if (!installed) installed = pthread_atfork(waitForSections, letSectionsGo, resetInChild) == 0;
  return installed;
}

ForkFence::ForkFence() {
  Fence& f = fence();
  for (;;) {
    f.active.fetch_add(1);
    const std::uint32_t forking = f.forking.load();
    if (forking == 0) return;
    // Step back for the fork, and wake it if this was the last section.
    if (f.active.fetch_sub(1) == 1) futexWakeAll(f.active);
    futexWait(f.forking, forking);
  }
}

ForkFence::~ForkFence() {
  Fence& f = fence();
  if (f.active.fetch_sub(1) == 1 && f.forking.load() != 0) futexWakeAll(f.active);
}

}  // namespace platform
