#include "support/allocation_failure.h"

#include <cstdlib>
#include <new>

namespace {

// Plain integers: this thread's countdown, read before anything is allocated.
thread_local int failIn = 0;
thread_local bool failed = false;

void* allocate(std::size_t size) {
  if (failIn > 0 && --failIn == 0) {
    failed = true;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

namespace serial_test {

AllocationFailure::AllocationFailure(int nth) {
  failed = false;
  failIn = nth;
}

AllocationFailure::~AllocationFailure() { failIn = 0; }

bool AllocationFailure::happened() { return failed; }

}  // namespace serial_test

// Every form that allocates with malloc is paired with a delete that frees,
// so that the sanitizers see matching calls.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
