// The POSIX serial layer itself on a pseudo-terminal: what ends a wait, and
// what a hang-up looks like from the reader's side.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "posix/posix_serial_device.h"
#include "pty_pair.h"
#include "test_pump.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;

class PosixDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int error = 0;
    device = PosixSerialDevice::open(pty.slavePath(), stop, error);
    ASSERT_TRUE(device) << error;
    Dcb dcb;
    dcb.BaudRate = 9600;
    ASSERT_TRUE(device->setState(dcb));
    device->setEventMask(EV_RXCHAR);
  }

  // Waits, bounded, until the input queue holds count bytes.
  bool inQueueReaches(std::uint32_t count) {
    return serial_test::pumpUntil([&] {
      std::uint32_t errors = 0, waiting = 0;
      return device->clearError(errors, waiting) && waiting >= count;
    });
  }

  tavlo::pty::PtyPair pty;
  StopEvent stop;  // the reader's event, which the device wakes: it outlives the device
  std::unique_ptr<SerialDevice> device;
};

TEST_F(PosixDeviceTest, ArrivalEndsWaitWithReceiveBit) {
  ASSERT_TRUE(pty.writeAll("xyz"));
  ASSERT_TRUE(inQueueReaches(3));
  ASSERT_TRUE(device->armWait());
  std::uint32_t word = 0;
  EXPECT_EQ(device->waitEvent(stop, word), WaitOutcome::PortEvent);
  EXPECT_EQ(word, EV_RXCHAR);
  char buffer[8] = {};
  ASSERT_EQ(device->read(buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), "xyz");
}

TEST_F(PosixDeviceTest, StopWinsOverWaitingBytes) {
  ASSERT_TRUE(pty.writeAll("xyz"));
  ASSERT_TRUE(inQueueReaches(3));
  stop.set();
  ASSERT_TRUE(device->armWait());
  std::uint32_t word = 0;
  EXPECT_EQ(device->waitEvent(stop, word), WaitOutcome::Stop);
}

// The stop and the device's wake-ups share one event, whose counter a wait
// drains: a wake-up alone (bytes kept for writing, a mask change that belongs
// to no wait) must not end a wait, and a stop must stay set once drained.
TEST_F(PosixDeviceTest, SharedEventWakeUpAloneKeepsWaitingAndStopStaysSet) {
  device->setEventMask(EV_RXCHAR);  // the event is readable now
  ASSERT_TRUE(device->armWait());   // ...for a change that no wait will report
  std::uint32_t word = 99;
  auto waiting = std::async(std::launch::async, [&] { return device->waitEvent(stop, word); });
  stop.wake();
  EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
  stop.set();
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), WaitOutcome::Stop);
  // That wait drained the counter: the stop is still seen.
  ASSERT_TRUE(device->armWait());
  EXPECT_EQ(device->waitEvent(stop, word), WaitOutcome::Stop);
}

TEST_F(PosixDeviceTest, MaskChangeEndsWaitUnderWayWithEmptyWord) {
  ASSERT_TRUE(device->armWait());
  std::uint32_t word = 99;
  auto waiting = std::async(std::launch::async, [&] { return device->waitEvent(stop, word); });
  device->setEventMask(0);
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), WaitOutcome::PortEvent);
  EXPECT_EQ(word, 0u);
}

TEST_F(PosixDeviceTest, HangUpFailsWaitAndErrorRead) {
  ASSERT_TRUE(device->armWait());
  pty.hangUp();
  std::uint32_t word = 0;
  auto waiting = std::async(std::launch::async, [&] { return device->waitEvent(stop, word); });
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiting.get(), WaitOutcome::Failed);
  std::uint32_t errors = 0, inQueue = 0;
  EXPECT_FALSE(device->clearError(errors, inQueue));
}

TEST_F(PosixDeviceTest, PurgeEmptiesInputQueue) {
  ASSERT_TRUE(pty.writeAll("old bytes"));
  ASSERT_TRUE(inQueueReaches(9));
  EXPECT_TRUE(device->purge(PURGE_ALL));
  std::uint32_t errors = 0, waiting = 99;
  ASSERT_TRUE(device->clearError(errors, waiting));
  EXPECT_EQ(waiting, 0u);
}

// A pty has no modem lines: the calls fail at once, and nothing else breaks.
TEST_F(PosixDeviceTest, ModemLinesAreAbsentOnPty) {
  std::uint32_t status = 123;
  EXPECT_FALSE(device->modemStatus(status));
  EXPECT_EQ(status, 0u);
  EXPECT_FALSE(device->escape(EscapeFunction::SetDtr));
}

}  // namespace
