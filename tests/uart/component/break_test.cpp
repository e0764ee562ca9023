// A break sent from the host end of a telnet wire (IAC BREAK): what the
// component delivers, which event fires, and that the port goes on working.
// On the 16550 the break arrives (one zero byte, counted by the driver); on
// QEMU's FTDI adapter the test asserts that it is lost, which is what
// ftdi_sio does with a break reported without data bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "guest_port.h"
#include "support/hang_guard.h"
#include "uart_fixture.h"

namespace uart_test {
namespace {

using namespace std::chrono_literals;
using BreakFromHost = UartPortTest;

std::string hexBytes(const std::string& bytes) {
  std::string text;
  char hex[4];
  for (const unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x ", b);
    text += hex;
  }
  return text.empty() ? "(nothing)" : text.substr(0, text.size() - 1);
}

TEST_F(BreakFromHost, WhatArrivesAndThePortGoesOn) {
  if (!onTelnetWire()) GTEST_SKIP() << "a break needs the telnet wire";
  open({9600});
  const int fd = portDescriptor();
  const auto before = interruptCounts(fd);
  ASSERT_TRUE(before.has_value());

  ASSERT_EQ(ask("BREAK"), "OK");
  // One byte after the break marks where its bytes end: SEND 1 sends 03.
  ASSERT_EQ(ask("SEND 1"), "OK");
  ASSERT_TRUE(pumpUntil([&] { return !received.empty() && received.back() == '\x03'; }, 10s))
      << "arrived: " << hexBytes(received);
  const std::string fromBreak = received.substr(0, received.size() - 1);
  const auto after = interruptCounts(fd);
  ASSERT_TRUE(after.has_value());
  std::printf("[ break    ] %s: arrived %s; driver counts brk +%d frame +%d parity +%d overrun +%d; OnError %d\n",
              environment().driver.c_str(), hexBytes(fromBreak).c_str(), after->brk - before->brk,
              after->frame - before->frame, after->parity - before->parity, after->overrun - before->overrun, errors);
  std::fflush(stdout);

  if (isFtdi()) {
    // ftdi_sio takes a break from the adapter's status only along with data
    // bytes; QEMU's adapter reports it in a packet of its own.
    EXPECT_EQ(after->brk - before->brk, 0);
    EXPECT_EQ(fromBreak, "");
  } else {
    EXPECT_EQ(after->brk - before->brk, 1);
    // Raw mode without PARMRK: the tty hands a break on as one zero byte.
    EXPECT_EQ(fromBreak, std::string(1, '\0'));
  }
  // A break is no line error of its own (framing, parity or overrun): no OnError.
  EXPECT_EQ(errors, 0);

  // The port goes on: bytes both ways, then a Close that returns.
  received.clear();
  ASSERT_EQ(ask("ECHO ON"), "OK");
  port.Send("after the break");
  EXPECT_TRUE(pumpUntil([&] { return received.size() >= 15; }, 10s)) << "arrived: " << hexBytes(received);
  EXPECT_EQ(received, "after the break");
  EXPECT_EQ(ask("ECHO OFF"), "OK");
  const serial_test::HangGuard guard("Close after a break", 20s);
  port.Close();
  EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace uart_test
