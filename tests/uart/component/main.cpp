// The component's tests on the guest's real serial drivers. They open the
// guest's ports, so the program refuses to run anywhere but in the test guest.
//
// Its status tells ctest more than GoogleTest's own: 1 when the filter matched
// no case (a renamed suite would otherwise pass with nothing run), and 77, the
// uart tests' skip code, when a case skipped and none failed, so that a skip
// shows as one in ctest's plain output; the skipped cases and their reasons
// are listed last.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "guest_guard.h"
#include "second_opener.h"
#include "uart_fixture.h"

namespace {

constexpr int kSkipStatus = 77;

void listSkips(const testing::UnitTest& unit) {
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const testing::TestInfo& info = *suite.GetTestInfo(t);
      if (!info.should_run() || !info.result()->Skipped()) continue;
      const testing::TestResult& result = *info.result();
      const char* reason = result.total_part_count() > 0 ? result.GetTestPartResult(0).message() : "";
      std::printf("SKIPPED %s.%s: %s\n", suite.name(), info.name(), reason);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  requireTestGuest();
  // The child that held_port_test.cpp starts: another process opening the port.
  if (argc == 3 && std::strcmp(argv[1], uart_test::kSecondOpenerFlag) == 0)
    return uart_test::openAsSecondProcess(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  try {
    uart_test::environment();  // the wire, and the driver bound to the port
  } catch (const std::exception& e) {
    std::printf("FAILED: %s\n", e.what());
    return 1;
  }
  const int status = RUN_ALL_TESTS();
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  if (unit.test_to_run_count() == 0) {
    std::printf("FAILED: no case matches the filter\n");
    return 1;
  }
  if (status != 0) return status;
  if (unit.skipped_test_count() > 0) {
    listSkips(unit);
    return kSkipStatus;
  }
  return 0;
}
