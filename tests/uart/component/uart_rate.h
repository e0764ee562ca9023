#pragma once
// The rate a 16550's line runs at, computed, not observed (QEMU's 16550
// passes bytes at once). termios holds the number a program asked for; the
// 8250 driver divides the UART's base rate (its clock / 16) by a whole
// divisor, rounded to the closest, so the line runs at base / divisor. Only
// the base rate and the speed termios holds come from the driver; the
// divisor is the driver's rounding, done here again.
#include <cstdint>
#include <optional>

namespace uart_test {

// The driver's base rate (TIOCGSERIAL's baud_base); nullopt when it has none.
std::optional<std::uint32_t> baudBase(int fd);

// The 8250's divisor for speed: DIV_ROUND_CLOSEST(uartclk, 16 * speed).
std::uint32_t divisor16550(std::uint32_t base, std::uint32_t speed);

// base / divisor16550(base, speed).
double computedRate16550(std::uint32_t base, std::uint32_t speed);

// Percent by which rate misses asked.
double errorPercent(double rate, std::uint32_t asked);

// Sets speed alone, with termios2 (BOTHER: any rate), on fd; false on failure.
bool setSpeed(int fd, std::uint32_t speed);

}  // namespace uart_test
