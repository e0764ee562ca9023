// A component that is still open when the program exits: its Close runs among
// the exit-time destructors, and its reader thread gives the port back and
// frees the kept output then. Nothing it touches may be gone by that time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "com_port.h"
#include "pty_pair.h"

namespace {

// Run in a fresh process (the "threadsafe" style starts the test binary
// again), so that the component is made before anything the library keeps for
// the whole process: those are then destroyed first at exit. A use of one
// after its destruction fails the sanitizer runs; the kept output's blocks,
// freed through a destroyed object, can also end the plain build's process.
TEST(ComPortAtExitTest, FunctionLocalComponentStillOpenAtExitEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static tavlo::pty::PtyPair pty;  // made first, so it outlives the component
        static TComPort port;
        port.SetPort(pty.slavePath());
        port.Open();
        // Far more than the pseudo-terminal takes while nobody reads: the
        // rest stays kept in the component's write queue.
        port.Send(std::string(1 << 20, 'x'));
        std::exit(port.IsOpen() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
