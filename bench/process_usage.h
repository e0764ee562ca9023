#pragma once
// What a process or a thread has cost, from getrusage (user and system CPU,
// voluntary and involuntary context switches), and what it holds now.
namespace bench {

struct Usage {
  double cpu = 0;  // seconds, user + system
  long switches = 0;
  static Usage process();
  static Usage thread();  // the calling thread's own
  Usage operator-(const Usage& o) const { return {cpu - o.cpu, switches - o.switches}; }
};

// Entries of /proc/self/task and /proc/self/fd (the listing's own descriptor
// left out); -1 when they cannot be read.
int threadCount();
int descriptorCount();

}  // namespace bench
