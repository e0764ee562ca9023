#pragma once
// Holds one bound callback. A handler may replace or unset itself, or the
// handler of another event, while it runs: each call holds its own reference,
// so the running handler and what it captured live until it returns, and a
// change takes effect at the next call. Unsetting never allocates.
#include <memory>
#include <utility>

template <class Fn>
class EventSlot {
 public:
  EventSlot() = default;
  // Throws std::bad_alloc for a handler that cannot be stored; the slot then
  // keeps the one it had.
  EventSlot& operator=(Fn handler) {
    fn_ = handler ? std::make_shared<const Fn>(std::move(handler)) : nullptr;
    return *this;
  }
  EventSlot& operator=(std::nullptr_t) noexcept {
    fn_.reset();
    return *this;
  }

  explicit operator bool() const noexcept { return fn_ != nullptr; }

  // Calls the handler, if one is set.
  template <class... Args>
  void operator()(Args&&... args) const {
    const std::shared_ptr<const Fn> running = fn_;
    if (running) (*running)(std::forward<Args>(args)...);
  }

 private:
  std::shared_ptr<const Fn> fn_;
};
