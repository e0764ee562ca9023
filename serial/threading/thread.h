#pragma once
// A thread in the style the serial reader needs: created suspended, started
// later, with a terminated flag, a best-effort priority, and free-on-terminate
// (the object deletes itself on its own thread once Execute has returned).
//
// Waiting for the end goes through a ThreadEnd handle that outlives the
// object, so a wait that begins after the object released itself still works
// and never touches freed memory.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

#include "threading/process_stamp.h"

namespace platform {

enum class ThreadPriority : std::uint8_t { Lowest, Normal, AboveNormal };

class Thread;

// Shared between a thread and whoever waits for its end.
class ThreadEnd {
 public:
  bool finished() const { return finished_.load(std::memory_order_acquire); }
  void markFinished();
  // True in a child made by fork() after the thread started: the thread
  // stayed in the parent, so its end counts as come here. The child's copy of
  // a free-on-terminate thread's object, if the thread had not begun to
  // release it at the fork, is released by the first call (only its copies
  // of what the object owns are given back). False in the thread's own process.
  bool endInForkedChild();

 private:
  friend class Thread;
  std::atomic<bool> finished_{false};
  ProcessStamp runsIn_;  // taken again as the thread starts
  // A free-on-terminate thread's object until it begins to release itself;
  // cleared inside a fork fence section (fork_fence.h).
  std::atomic<Thread*> whole_{nullptr};
};

using ThreadEndHandle = std::shared_ptr<ThreadEnd>;

// Starts body on a new detached thread, or throws std::system_error when the
// system cannot start one. Replaceable so that tests can make starts fail;
// null restores the default (std::thread).
using ThreadLauncher = std::function<void(std::function<void()> body)>;
void setThreadLauncher(ThreadLauncher launcher);
void launchThread(std::function<void()> body);

// Main thread: waits until the thread behind end has ended, running hand-overs
// that threads have pending meanwhile (and nothing else).
void waitForEnd(const ThreadEndHandle& end);

class Thread {
 public:
  Thread();  // created suspended
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts the suspended thread. With free-on-terminate set, the object may be
  // gone at any moment after this call once Execute can return. Throws
  // std::system_error when no thread can be started; the object then stays
  // suspended and may be deleted.
  void start();

  // Best effort: Linux only lets privileged processes raise a thread's
  // priority; a refusal is not an error.
  void setPriority(ThreadPriority priority);

  void setFreeOnTerminate(bool value) { freeOnTerminate_ = value; }
  // Whether start() has been called (by the thread that calls start()).
  bool started() const { return started_; }
  bool terminated() const { return terminated_.load(std::memory_order_acquire); }
  void terminate() { terminated_.store(true, std::memory_order_release); }

  ThreadEndHandle endHandle() const { return end_; }

  // In a child made by fork() after start(): the thread stayed in the parent.
  bool leftInParent() const { return started_ && end_->runsIn_.inForkedChild(); }
  // There, the copy of this object is the child's: releases it (releaseCopy)
  // and reports the end, as the thread would have.
  void releaseForkedCopy();

  // The exception that escaped Execute, if any; the thread ended with it.
  std::exception_ptr fatalException() const { return fatal_; }

 protected:
  virtual void Execute() = 0;
  // A forked child's copy of a free-on-terminate thread is released through
  // this: by default deleted (which in a child must give back only the
  // child's own copies of what it owns).
  virtual void releaseCopy() { delete this; }

 private:
  friend class ThreadEnd;  // releases a forked child's copy
  void run();
  void applyPriority();

  std::atomic<bool> terminated_{false};
  std::atomic<ThreadPriority> priority_{ThreadPriority::Normal};
  std::atomic<int> tid_{0};  // kernel id once running, for setpriority
  int baseNice_ = 0;
  bool freeOnTerminate_ = false;
  bool started_ = false;
  std::exception_ptr fatal_;
  ThreadEndHandle end_;
};

}  // namespace platform
