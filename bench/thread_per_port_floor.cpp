#include "thread_per_port_floor.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// A port's state while the main thread has its event.
constexpr std::uint32_t kHandled = 0;
constexpr std::uint32_t kQueued = 1;

void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWakeAll(std::atomic<std::uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void notify(int eventFd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = write(eventFd, &one, sizeof one);
}

// Raw, as TComPort and QSerialPort set a port: a pseudo-terminal starts in
// canonical mode with echo, which would hold records back and echo them.
int openRaw(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  termios settings{};
  if (tcgetattr(fd, &settings) == 0) {
    cfmakeraw(&settings);
    if (tcsetattr(fd, TCSANOW, &settings) == 0) return fd;
  }
  const int error = errno;
  close(fd);
  errno = error;
  return -1;
}

struct Port {
  int index = 0;
  int fd = -1;
  std::atomic<std::uint32_t> state{kHandled};
  std::atomic<std::uint32_t>* released = nullptr;  // the word of the round that takes its event
  Port* next = nullptr;                            // in the queue
  std::thread thread;
};

class ThreadPerPortFloor : public Receivers {
 public:
  ThreadPerPortFloor(const std::vector<std::string>& paths, const ChunkSink& sink)
      : sink_(sink), wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), stop_(eventfd(0, EFD_CLOEXEC)) {
    if (wake_ < 0 || stop_ < 0) {
      std::perror("eventfd");
      return;
    }
    // Read here, on the creating thread: getpriority(PRIO_PROCESS, 0) answers for the caller only.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    baseNice_ = (nice == -1 && errno != 0) ? 0 : nice;
    for (const std::string& path : paths) {
      const int fd = openRaw(path);
      if (fd < 0) {
        std::fprintf(stderr, "the floor cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        break;
      }
      auto port = std::make_unique<Port>();
      port->index = static_cast<int>(ports_.size());
      port->fd = fd;
      Port* p = port.get();
      ports_.push_back(std::move(port));
      p->thread = std::thread([this, p] { serve(*p); });
    }
  }

  ~ThreadPerPortFloor() override {
    if (stop_ >= 0) notify(stop_);
    {
      // Threads that wait for the main thread are let go; none queues after.
      std::lock_guard lock(mutex_);
      stopping_ = true;
      for (Port* p = takeQueue(); p;) {
        Port* next = p->next;
        p->state.store(kHandled, std::memory_order_release);
        p = next;
      }
    }
    for (auto& word : released_) wakeAll(word);
    for (auto& port : ports_) {
      port->thread.join();
      close(port->fd);
    }
    if (wake_ >= 0) close(wake_);
    if (stop_ >= 0) close(stop_);
  }

  int opened() const override { return static_cast<int>(ports_.size()); }

  bool runUntil(const std::function<bool()>& done, Clock::time_point deadline) override {
    while (!done()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{wake_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX))) > 0) runQueued();
    }
    return true;
  }

 private:
  // A port's thread: wait for bytes, hand the event over, wait until it is handled.
  void serve(Port& port) {
    // A refusal (no privilege) leaves the thread at normal priority, as it leaves the component's reader.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), baseNice_ - 1);
    pollfd fds[2] = {{stop_, POLLIN, 0}, {port.fd, POLLIN, 0}};
    for (;;) {
      int ready;
      do {
        ready = poll(fds, 2, -1);
      } while (ready < 0 && errno == EINTR);
      if (ready < 0 || fds[0].revents != 0) return;
      if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
      if (!handOver(port)) return;
      for (;;) {
        // Read before the state: a release after it changes the word.
        const std::uint32_t seen = port.released->load();
        if (port.state.load(std::memory_order_acquire) != kQueued) break;
        futexWait(*port.released, seen);
      }
    }
  }

  // Queues the port's event; wakes the main loop unless it is woken already
  // and has not yet taken the queue. False once the receivers are closing.
  bool handOver(Port& port) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
      port.state.store(kQueued, std::memory_order_relaxed);
      port.released = &released_[round_ % 2];
      port.next = nullptr;
      (tail_ ? tail_->next : head_) = &port;
      tail_ = &port;
      wake = !wakeOutstanding_;
      wakeOutstanding_ = true;
    }
    if (wake) notify(wake_);
    return true;
  }

  // The main thread: every queued event, its bytes read and passed on.
  void runQueued() {
    std::uint64_t count;
    [[maybe_unused]] const auto got = read(wake_, &count, sizeof count);
    Port* p;
    std::atomic<std::uint32_t>* released;
    {
      std::lock_guard lock(mutex_);
      released = &released_[round_ % 2];
      p = takeQueue();
    }
    while (p) {
      Port* next = p->next;  // read first: once handled, the port's thread may queue it again
      const ssize_t n = read(p->fd, buffer_, sizeof buffer_);
      if (n > 0) sink_(p->index, buffer_, static_cast<std::size_t>(n));
      p->state.store(kHandled, std::memory_order_release);
      p = next;
    }
    wakeAll(*released);
  }

  // Under the lock. The events queued from here on are the next round's.
  Port* takeQueue() {
    Port* all = head_;
    head_ = tail_ = nullptr;
    wakeOutstanding_ = false;
    ++round_;
    return all;
  }

  static void wakeAll(std::atomic<std::uint32_t>& word) {
    word.fetch_add(1);
    futexWakeAll(word);
  }

  ChunkSink sink_;
  int wake_;  // the main loop polls it
  int stop_;  // set once, at the end; every port's thread polls it
  int baseNice_ = 0;
  std::vector<std::unique_ptr<Port>> ports_;
  std::mutex mutex_;
  Port* head_ = nullptr;
  Port* tail_ = nullptr;
  bool wakeOutstanding_ = false;
  bool stopping_ = false;
  // The threads of a round's events sleep on its word, and the main thread
  // wakes them all with one call once it has handled the round: woken one by
  // one, each thread (a step above the main thread) would take the CPU from
  // it in the middle of the round. Two words, so that the next round's
  // threads sleep on.
  std::uint64_t round_ = 0;
  std::atomic<std::uint32_t> released_[2] = {};
  char buffer_[4096];
};

}  // namespace

std::unique_ptr<Receivers> openThreadPerPortFloor(const std::vector<std::string>& paths, const ChunkSink& sink) {
  return std::make_unique<ThreadPerPortFloor>(paths, sink);
}

}  // namespace bench
