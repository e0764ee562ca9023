// Apart from <termios.h>, which conflicts with <asm/termbits.h>.
#include "line_settings_readback.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace serial_test {

std::optional<LineSettings> readLineSettings(int fd) {
  struct termios2 t = {};
  if (ioctl(fd, TCGETS2, &t) != 0) return std::nullopt;
  LineSettings s;
  s.inputSpeed = t.c_ispeed;
  s.outputSpeed = t.c_ospeed;
  s.outputSpeedCode = t.c_cflag & CBAUD;
  s.inputSpeedCode = (t.c_cflag >> IBSHIFT) & CBAUD;
  switch (t.c_cflag & CSIZE) {
    case CS5:
      s.dataBits = 5;
      break;
    case CS6:
      s.dataBits = 6;
      break;
    case CS7:
      s.dataBits = 7;
      break;
    default:
      s.dataBits = 8;
      break;
  }
  s.parityEnabled = t.c_cflag & PARENB;
  s.parityOdd = t.c_cflag & PARODD;
  s.markSpace = t.c_cflag & CMSPAR;
  s.twoStopBits = t.c_cflag & CSTOPB;
  s.hardwareFlow = t.c_cflag & CRTSCTS;
  s.rawInput = !(t.c_lflag & (ICANON | ECHO | ISIG));
  s.vmin = t.c_cc[VMIN];
  return s;
}

}  // namespace serial_test
