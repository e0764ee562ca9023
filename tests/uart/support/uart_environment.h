#pragma once
// What the host end tells a guest test about its wire, through the command's
// environment: TAVLO_UART_PORT, TAVLO_UART_DRIVER, TAVLO_UART_WIRE and
// TAVLO_UART_CONTROL.
#include <string>

struct UartEnvironment {
  std::string port;     // /dev/ttyS1 or /dev/ttyUSB0
  std::string driver;   // 8250 or ftdi
  std::string wire;     // pty or telnet
  std::string control;  // /dev/ttyS2

  // Throws std::runtime_error naming the first variable that is missing or
  // empty: a guest test started without the host end has nothing to talk to;
  // and when sysfs shows the port bound to another driver than the one named.
  static UartEnvironment fromEnvironment();
};

// The driver that serves the tty at port ("ftdi_sio" for a /dev/ttyUSB0 of
// an FT232, "serial8250" or "serial" for the PC's UARTs), as sysfs shows it;
// empty when none is bound.
std::string ttyDriverOf(const std::string& port);
