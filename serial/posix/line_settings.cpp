/*
 * Translates between a Dcb and the termios-like LineSettings, and compares a driver's read-back
 * with the request. lineFor() and describeLine() are inverses for speed and framing: 5 data bits
 * with longStop read as ONE5STOPBITS, 8 with it as TWOSTOPBITS.
 */
#include "posix/line_settings.h"

namespace platform {

std::optional<LineSettings> lineFor(const Dcb& dcb) {
  if (dcb.BaudRate == 0 || dcb.ByteSize < 5 || dcb.ByteSize > 8) return std::nullopt;
  LineSettings line;
  line.inputRate = line.outputRate = dcb.BaudRate;
  line.dataBits = dcb.ByteSize;
  switch (dcb.Parity) {
    case NOPARITY:
      break;
    case ODDPARITY:
      line.parity = line.parityOdd = true;
      break;
    case EVENPARITY:
      line.parity = true;
      break;
    case MARKPARITY:
      // With stickParity set, parityOdd no longer means odd: it selects mark over space.
      line.parity = line.parityOdd = line.stickParity = true;
      break;
    case SPACEPARITY:
      line.parity = line.stickParity = true;
      break;
    default:
      return std::nullopt;
  }
  switch (dcb.StopBits) {
    case ONESTOPBIT:
      break;
    case ONE5STOPBITS:
      if (dcb.ByteSize != 5) return std::nullopt;
      line.longStop = true;
      break;
    case TWOSTOPBITS:
      if (dcb.ByteSize == 5) return std::nullopt;
      line.longStop = true;
      break;
    default:
      return std::nullopt;
  }
  return line;
}

void describeLine(const LineSettings& line, Dcb& dcb) {
  dcb.BaudRate = line.outputRate;
  dcb.ByteSize = line.dataBits;
  if (!line.parity)
    dcb.Parity = NOPARITY;
  else if (line.stickParity)
    dcb.Parity = line.parityOdd ? MARKPARITY : SPACEPARITY;
  else
    dcb.Parity = line.parityOdd ? ODDPARITY : EVENPARITY;
  if (!line.longStop)
    dcb.StopBits = ONESTOPBIT;
  else
    dcb.StopBits = line.dataBits == 5 ? ONE5STOPBITS : TWOSTOPBITS;
  dcb.flags = 1;
}

// got is a copy, so fields the driver cannot report are overwritten with the asked ones before
// comparing. Asked for 7 bits with even parity, a pseudo-terminal reporting 8 and none still
// matches, while a different rate, parityOdd, stickParity or longStop does not.
bool lineTaken(const LineSettings& asked, LineSettings got, DriverFraming framing) {
  if (framing == DriverFraming::EightBitsNoParity) {
    got.dataBits = asked.dataBits;
    got.parity = asked.parity;
  }
  return got == asked;
}

}  // namespace platform
