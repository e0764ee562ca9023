#pragma once
// fork() and the serial layer's own threads. A child made by fork() gets a
// copy of every object those threads use, and none of the threads: whatever
// one of them was changing at that moment would stay half changed in the
// child. So a thread changes what a child may still use (a reader's own
// object as it releases it, its port's write queue, its line watcher) only
// inside a section, and fork() waits, in the process that forks, until no
// section is under way, holding new ones back until the child is made: a
// child sees each such object either before the change or after it.
//
// Sections are short (a non-blocking write, a watcher started or stopped, a
// port closed), never nest, and take no lock that fork() itself waits for.
namespace platform {

class ForkFence {
 public:
  // Makes fork() wait for sections, once for the process; false when the
  // system cannot take the handler (it allocates). Called before any thread
  // that uses sections starts, where an allocation may still fail safely.
  static bool install();

  ForkFence();  // enters; waits first while a fork is being made
  ~ForkFence();
  ForkFence(const ForkFence&) = delete;
  ForkFence& operator=(const ForkFence&) = delete;
};

}  // namespace platform
