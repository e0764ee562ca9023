#pragma once
// Reads a tty's line settings back the way the kernel holds them, through
// termios2, so that rates outside the standard table show as numbers.
#include <cstdint>
#include <optional>

namespace serial_test {

struct LineSettings {
  std::uint32_t inputSpeed = 0;
  std::uint32_t outputSpeed = 0;
  std::uint32_t outputSpeedCode = 0;  // CBAUD: a B-constant, or BOTHER for c_ospeed
  std::uint32_t inputSpeedCode = 0;   // CIBAUD shifted down: 0 means "as the output"
  int dataBits = 0;
  bool parityEnabled = false;  // PARENB
  bool parityOdd = false;      // PARODD
  bool markSpace = false;      // CMSPAR
  bool twoStopBits = false;    // CSTOPB
  bool hardwareFlow = false;   // CRTSCTS
  bool rawInput = false;       // no ICANON, ECHO, ISIG
  int vmin = -1;
};

std::optional<LineSettings> readLineSettings(int fd);

}  // namespace serial_test
