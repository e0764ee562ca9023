#pragma once
// What a guest test program tells ctest after GoogleTest has run, more than
// GoogleTest's own status: 1 when the filter matched no case (a renamed suite
// would otherwise pass with nothing run), and 77, the uart tests' skip code,
// when a case skipped and none failed, so that a skip shows as one in ctest's
// plain output; the skipped cases and their reasons are printed last.
namespace uart_test {

inline constexpr int kSkipStatus = 77;

// The program's exit status, from RUN_ALL_TESTS()'s.
int statusForCtest(int runAllTestsStatus);

}  // namespace uart_test
