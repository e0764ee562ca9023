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
