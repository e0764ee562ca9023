#include "posix/termios2_line.h"

#include <asm/termbits.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <array>
#include <utility>

#include "retry_on_eintr.h"

namespace platform {
namespace {

// Rates with a code of their own; any other goes as a number, with BOTHER.
constexpr std::array<std::pair<std::uint32_t, tcflag_t>, 30> kStandardRates{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
}};

// The speed and framing bits of c_cflag; the rest of it is the mode.
constexpr tcflag_t kLineBits = CBAUD | CIBAUD | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

tcflag_t speedCode(std::uint32_t rate) {
  for (const auto& [standard, code] : kStandardRates) {
    if (standard == rate) return code;
  }
  return BOTHER;
}

tcflag_t sizeBits(std::uint8_t dataBits) {
  switch (dataBits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

void makeRaw(termios2& t, DriverFraming framing) {
  // What cfmakeraw() does, and no flow control or parity checking either way.
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  // Except PARMRK where there can be line errors: without it the line
  // discipline copies what the driver hands over, flags unread, and a driver
  // hands over a placeholder byte (0) for an overrun. With it, an overrun adds
  // nothing, and what the marking adds (0xff doubled, ff 00 00 for a break)
  // the input buffer takes out again. Bytes with a parity or framing error
  // still come as received: INPCK stays off.
  if (marksLineErrors(framing)) t.c_iflag |= PARMRK;
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~CRTSCTS;
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

void setLine(termios2& t, const LineSettings& line) {
  t.c_cflag &= ~kLineBits;
  // The input's code is written too: an earlier BOTHER left there would keep
  // the earlier input rate under a new output rate.
  t.c_cflag |= speedCode(line.outputRate) | (speedCode(line.inputRate) << IBSHIFT);
  t.c_ospeed = line.outputRate;
  t.c_ispeed = line.inputRate;
  t.c_cflag |= sizeBits(line.dataBits);
  if (line.parity) t.c_cflag |= PARENB;
  if (line.parityOdd) t.c_cflag |= PARODD;
  if (line.stickParity) t.c_cflag |= CMSPAR;
  if (line.longStop) t.c_cflag |= CSTOPB;
}

LineSettings lineOf(const termios2& t) {
  LineSettings line;
  line.inputRate = t.c_ispeed;
  line.outputRate = t.c_ospeed;
  switch (t.c_cflag & CSIZE) {
    case CS5:
      line.dataBits = 5;
      break;
    case CS6:
      line.dataBits = 6;
      break;
    case CS7:
      line.dataBits = 7;
      break;
    default:
      line.dataBits = 8;
      break;
  }
  line.parity = t.c_cflag & PARENB;
  line.parityOdd = t.c_cflag & PARODD;
  line.stickParity = t.c_cflag & CMSPAR;
  line.longStop = t.c_cflag & CSTOPB;
  return line;
}

}  // namespace

bool readLine(int fd, LineSettings& line) {
  termios2 t = {};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  line = lineOf(t);
  return true;
}

DriverFraming driverFramingOf(int fd) {
  struct stat st = {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return DriverFraming::Reported;
  const unsigned group = major(st.st_rdev);
  // Either end; a master opened through /dev/ptmx keeps that device's number.
  const bool pseudoTerminal =
      group == PTY_MASTER_MAJOR || group == PTY_SLAVE_MAJOR ||
      (group >= UNIX98_PTY_MASTER_MAJOR && group < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT) ||
      st.st_rdev == makedev(TTYAUX_MAJOR, 2);
  return pseudoTerminal ? DriverFraming::EightBitsNoParity : DriverFraming::Reported;
}

bool applyLine(int fd, const LineSettings& line, DriverFraming framing) {
  termios2 before = {};
  if (ioctl(fd, TCGETS2, &before) != 0) return false;
  termios2 wanted = before;
  makeRaw(wanted, framing);
  setLine(wanted, line);
  // Speed and framing in one call, so that a refusal cannot leave half of
  // them in force.
  if (retryOnEintr([&] { return ioctl(fd, TCSETS2, &wanted); }) != 0) return false;

  // A driver may put another rate or size in place without an error.
  termios2 got = {};
  if (ioctl(fd, TCGETS2, &got) == 0 && lineTaken(line, lineOf(got), framing)) return true;
  termios2 back = wanted;
  back.c_cflag = (wanted.c_cflag & ~kLineBits) | (before.c_cflag & kLineBits);
  back.c_ispeed = before.c_ispeed;
  back.c_ospeed = before.c_ospeed;
  retryOnEintr([&] { return ioctl(fd, TCSETS2, &back); });
  return false;
}

}  // namespace platform
