#include "threading/thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <system_error>

#include "threading/fork_fence.h"
#include "threading/main_thread.h"

namespace platform {
namespace {

// Nice values relative to the process: Linux schedules ordinary threads by
// nice value only. Raising a thread above the process needs CAP_SYS_NICE.
int niceFor(ThreadPriority priority, int base) {
  switch (priority) {
    case ThreadPriority::Lowest:
      return base + 2;
    case ThreadPriority::Normal:
      return base;
    case ThreadPriority::AboveNormal:
      return base - 1;
  }
  return base;
}

ThreadLauncher& launcher() {
  static ThreadLauncher instance;
  return instance;
}

}  // namespace

void setThreadLauncher(ThreadLauncher value) { launcher() = std::move(value); }

void launchThread(std::function<void()> body) {
  if (launcher()) {
    launcher()(std::move(body));
    return;
  }
  std::thread(std::move(body)).detach();
}

void ThreadEnd::markFinished() {
  finished_.store(true, std::memory_order_release);
  wakeWaiters();
}

bool ThreadEnd::endInForkedChild() {
  if (!runsIn_.inForkedChild()) return false;
  // Whole at the fork, or already gone with the thread's own release: the
  // fence makes it one or the other.
  if (Thread* copy = whole_.exchange(nullptr)) copy->releaseCopy();
  if (!finished()) markFinished();
  return true;
}

// In a forked child the thread is not there to end: its end comes at once,
// also for a wait that was under way at the fork (the fork came from a
// hand-over that this wait ran).
void waitForEnd(const ThreadEndHandle& end) {
  if (!end) return;
  serveUntil([&] { return end->finished() || end->endInForkedChild(); });
}

Thread::Thread() : end_(std::make_shared<ThreadEnd>()) {
  // The creating thread's nice value is "normal"; read it now, since on Linux
  // getpriority(PRIO_PROCESS, 0) answers for the calling thread only.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, 0);
  baseNice_ = (nice == -1 && errno != 0) ? 0 : nice;
}

Thread::~Thread() = default;

void Thread::start() {
  assert(!started_);
  // A free-on-terminate thread releases itself inside a fork fence section;
  // the fence is set up here, where a failure can still be reported.
  if (freeOnTerminate_ && !ForkFence::install()) {
    throw std::system_error(ENOMEM, std::generic_category(), "pthread_atfork");
  }
  // Detached: with free-on-terminate nobody may own the std::thread object;
  // the end is observed through ThreadEnd instead of join().
  // Marked first: once running, the thread may release this object at once.
  started_ = true;
  end_->runsIn_ = ProcessStamp();
  if (freeOnTerminate_) end_->whole_.store(this);
  try {
    launchThread([this] { run(); });
  } catch (...) {
    started_ = false;  // it never ran: the object is still the caller's
    end_->whole_.store(nullptr);
    throw;
  }
}

void Thread::releaseForkedCopy() {
  // The end outlives the object, which may be gone once the call returns.
  const ThreadEndHandle end = end_;
  end->endInForkedChild();
}

void Thread::setPriority(ThreadPriority priority) {
  priority_.store(priority, std::memory_order_release);
  if (tid_.load(std::memory_order_acquire) != 0) applyPriority();
}

void Thread::applyPriority() {
  const int tid = tid_.load(std::memory_order_acquire);
  // A refusal (EACCES/EPERM without privilege) leaves the thread as it is.
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), niceFor(priority_.load(), baseNice_));
}

void Thread::run() {
  tid_.store(static_cast<int>(syscall(SYS_gettid)), std::memory_order_release);
  if (priority_.load() != ThreadPriority::Normal) applyPriority();

  try {
    Execute();
  } catch (...) {
    // Nothing may escape a thread function (std::terminate); the thread ends
    // with the exception recorded instead.
    fatal_ = std::current_exception();
  }
  terminate();

  // Keep the end alive past our own release, then release, then report the end:
  // a waiter sees "finished" only once the object and what it owns are gone.
  // A child forked meanwhile sees the object whole, or gone.
  ThreadEndHandle end = end_;
  if (freeOnTerminate_) {
    ForkFence section;
    end->whole_.store(nullptr);
    delete this;
  }
  end->markFinished();
}

}  // namespace platform
