// DTR and RTS as the driver reports them (TIOCMGET on the component's
// descriptor): low after Open, then as SetDTR and SetRTS say. In the UART's
// loopback mode DSR follows DTR and CTS follows RTS, in the driver's report
// and in the modem status that the component's serial layer reads.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cstdint>
#include <memory>

#include "guest_port.h"
#include "posix/serial_device.h"
#include "posix/stop_event.h"
#include "uart_fixture.h"

namespace uart_test {
namespace {

using ModemLines = UartPortTest;

struct LineStep {
  bool dtr, rts;
};
constexpr LineStep kSteps[] = {{true, false}, {true, true}, {false, true}, {false, false}, {false, true}, {true, true}};

TEST_F(ModemLines, LowAfterOpenThenAsSetDtrAndSetRtsSay) {
  open({});
  const int fd = portDescriptor();
  const auto atOpen = modemBits(fd);
  ASSERT_TRUE(atOpen.has_value()) << "the driver reports no modem lines";
  EXPECT_FALSE(*atOpen & TIOCM_DTR);
  EXPECT_FALSE(*atOpen & TIOCM_RTS);
  for (const LineStep& step : kSteps) {
    port.SetDTR(step.dtr);
    port.SetRTS(step.rts);
    const auto bits = modemBits(fd);
    ASSERT_TRUE(bits.has_value());
    EXPECT_EQ(static_cast<bool>(*bits & TIOCM_DTR), step.dtr) << "after SetDTR(" << step.dtr << ")";
    EXPECT_EQ(static_cast<bool>(*bits & TIOCM_RTS), step.rts) << "after SetRTS(" << step.rts << ")";
  }
}

TEST_F(ModemLines, InLoopbackDsrFollowsDtrAndCtsFollowsRts) {
  open({});
  const int fd = portDescriptor();
  const LoopbackLeft leave{fd};
  if (!enterLoopback(fd)) {
    ASSERT_TRUE(isFtdi()) << "the 16550 has a loopback mode";
    GTEST_SKIP() << "ftdi_sio has no loopback mode: TIOCM_LOOP is taken and not held";
  }
  for (const LineStep& step : kSteps) {
    port.SetDTR(step.dtr);
    port.SetRTS(step.rts);
    const auto bits = modemBits(fd);
    ASSERT_TRUE(bits.has_value());
    EXPECT_EQ(static_cast<bool>(*bits & TIOCM_DSR), step.dtr) << "DTR " << step.dtr;
    EXPECT_EQ(static_cast<bool>(*bits & TIOCM_CTS), step.rts) << "RTS " << step.rts;
  }
}

// The reader samples the modem status through the serial layer before each
// wait and hands it to the line events: its bits must follow the lines.
TEST_F(ModemLines, SerialLayersModemStatusInLoopback) {
  int error = 0;
  platform::StopEvent event;  // outlives the device, as a reader's does
  std::unique_ptr<platform::SerialDevice> device = platform::serialBackend().open(environment().port, event, error);
  ASSERT_TRUE(device) << "open failed: " << platform::systemErrorText(error);
  const int fd = portDescriptor();
  const LoopbackLeft leave{fd};
  if (!enterLoopback(fd)) {
    ASSERT_TRUE(isFtdi()) << "the 16550 has a loopback mode";
    GTEST_SKIP() << "ftdi_sio has no loopback mode: TIOCM_LOOP is taken and not held";
  }
  using platform::EscapeFunction;
  for (const LineStep& step : kSteps) {
    device->escape(step.dtr ? EscapeFunction::SetDtr : EscapeFunction::ClearDtr);
    device->escape(step.rts ? EscapeFunction::SetRts : EscapeFunction::ClearRts);
    std::uint32_t status = 0;
    ASSERT_TRUE(device->modemStatus(status));
    EXPECT_EQ(static_cast<bool>(status & platform::MS_DSR_ON), step.dtr) << "DTR " << step.dtr;
    EXPECT_EQ(static_cast<bool>(status & platform::MS_CTS_ON), step.rts) << "RTS " << step.rts;
  }
}

}  // namespace
}  // namespace uart_test
