/*
 * Turns GoogleTest's totals into one exit status, so it must be called after RUN_ALL_TESTS().
 */
#include "gtest_status.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace uart_test {
namespace {

void listSkips(const testing::UnitTest& unit) {
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const testing::TestInfo& info = *suite.GetTestInfo(t);
      // Cases left out by the filter have no result to report.
      if (!info.should_run() || !info.result()->Skipped()) continue;
      const testing::TestResult& result = *info.result();
      // The first recorded part stands for the reason; a case without parts gets an empty one.
      const char* reason = result.total_part_count() > 0 ? result.GetTestPartResult(0).message() : "";
      std::printf("SKIPPED %s.%s: %s\n", suite.name(), info.name(), reason);
    }
  }
}

}  // namespace

int statusForCtest(int runAllTestsStatus) {
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  // Asked first, since a run without cases can itself end with 0.
  if (unit.test_to_run_count() == 0) {
    std::printf("FAILED: no case matches the filter\n");
    return 1;
  }
  // A failure outranks a skip: with one of each the status stays GoogleTest's.
  if (runAllTestsStatus != 0) return runAllTestsStatus;
  if (unit.skipped_test_count() > 0) {
    listSkips(unit);
    std::fflush(stdout);
    return kSkipStatus;
  }
  return 0;
}

}  // namespace uart_test
