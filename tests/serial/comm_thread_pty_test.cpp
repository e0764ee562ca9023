// The reader on a pseudo-terminal, where the wait is the real level-triggered
// poll(): bytes that nobody reads must not keep waking it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "comm_thread.h"
#include "pty_pair.h"
#include "test_pump.h"
#include "threading/main_thread.h"

namespace {

using namespace std::chrono_literals;

// Runs pending hand-overs for the whole window and counts them. Asserting
// that nothing comes has no event to wait for, so the window is fixed.
int handOversDuring(std::chrono::milliseconds window) {
  int ran = 0;
  const auto end = std::chrono::steady_clock::now() + window;
  while (std::chrono::steady_clock::now() < end) {
    if (platform::checkSynchronize()) ++ran;
    std::this_thread::sleep_for(1ms);
  }
  return ran;
}

TEST(ReaderOnPtyTest, WithoutReceiveNotificationSleepsUntilNewBytesAndKeepsThemReadable) {
  serial_test::installPumpWake();
  tavlo::pty::PtyPair pty;
  auto* reader = new TCommThread(pty.slavePath());
  ASSERT_TRUE(reader->HandleValid());
  auto end = reader->endHandle();
  int handOvers = 0;
  // Runs hand-overs until there have been atLeast of them; bounded.
  auto pumpCounting = [&](int atLeast) {
    const auto bound = std::chrono::steady_clock::now() + 10s;
    while (handOvers < atLeast && std::chrono::steady_clock::now() < bound) {
      if (platform::checkSynchronize())
        ++handOvers;
      else
        std::this_thread::sleep_for(1ms);
    }
    return handOvers >= atLeast;
  };
  reader->start();

  ASSERT_TRUE(pty.writeAll("abc"));
  ASSERT_TRUE(pumpCounting(1));
  EXPECT_EQ(handOversDuring(300ms), 0);  // the unread bytes do not wake it again

  ASSERT_TRUE(pty.writeAll("de"));
  ASSERT_TRUE(pumpCounting(2));
  EXPECT_EQ(handOversDuring(100ms), 0);

  char buffer[16] = {};
  EXPECT_EQ(reader->ReadComm(buffer, 5), 5u);
  EXPECT_EQ(std::string(buffer, 5), "abcde");

  reader->SignalTerminate();
  platform::waitForEnd(end);
}

}  // namespace
