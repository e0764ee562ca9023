#pragma once
// Allocation failures on demand, for the tests of what a failed allocation
// leaves behind. The executable that links allocation_failure.cpp has its
// operator new replaced: while an AllocationFailure is armed on a thread, the
// chosen allocation of that thread throws std::bad_alloc. Other threads and
// other allocations are untouched.
namespace serial_test {

class AllocationFailure {
 public:
  // The nth allocation (from 1) of this thread from now on fails, once.
  explicit AllocationFailure(int nth);
  ~AllocationFailure();  // disarms
  AllocationFailure(const AllocationFailure&) = delete;
  AllocationFailure& operator=(const AllocationFailure&) = delete;

  // Whether the failure has been injected.
  static bool happened();
};

}  // namespace serial_test
