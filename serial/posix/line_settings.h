#pragma once
// A port's speed and framing: what a Dcb asks of the line, what it reads as,
// and whether a driver took what was asked. No system calls here;
// termios2_line.* applies and reads them.
#include <cstdint>
#include <optional>

#include "posix/serial_device.h"

namespace platform {

// The termios settings that a driver may refuse or replace.
struct LineSettings {
  std::uint32_t inputRate = 0;
  std::uint32_t outputRate = 0;
  std::uint8_t dataBits = 8;  // CSIZE, 5 to 8
  bool parity = false;        // PARENB
  bool parityOdd = false;     // PARODD: odd, or with stickParity mark
  bool stickParity = false;   // CMSPAR: mark or space
  bool longStop = false;      // CSTOPB: two stop bits, 1.5 with 5 data bits

  bool operator==(const LineSettings&) const = default;
};

// The line dcb asks for, or nothing when it names no setting a UART has:
// a rate of 0 (a hang-up on a tty), data bits outside 5 to 8, an unknown
// parity or stop-bit value, 1.5 stop bits with 6 to 8 data bits, or two stop
// bits with 5 (the one flag, CSTOPB, gives 1.5 there).
std::optional<LineSettings> lineFor(const Dcb& dcb);

// The Dcb values that describe line (the rate is the output's).
void describeLine(const LineSettings& line, Dcb& dcb);

// What a driver's read-back says about framing.
enum class DriverFraming : std::uint8_t {
  Reported,
  // A pseudo-terminal has no wire: whatever it is asked, it reports 8 data
  // bits and no PARENB, and keeps the rest.
  EightBitsNoParity,
};

// Whether the line discipline is asked to mark line errors (PARMRK): only a
// driver with a wire can have one. A pseudo-terminal keeps the discipline's
// plain copy, which costs far less per byte.
inline bool marksLineErrors(DriverFraming framing) { return framing == DriverFraming::Reported; }

// Whether got, read back after asking for asked, is what was asked: speeds in
// and out, data bits, parity and stop bits, less what the driver's framing
// report cannot tell.
bool lineTaken(const LineSettings& asked, LineSettings got, DriverFraming framing);

}  // namespace platform
