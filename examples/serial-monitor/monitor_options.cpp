/*
 * Turns the argument vector into a MonitorOptions value, and that value into the short settings
 * text shown once the port is open. getopt_long walks the arguments, and values with a fixed form
 * pass through a small parser that returns the converted value or throws UsageError with the
 * message to print. Options that are not given keep the defaults of MonitorOptions, and one given
 * twice keeps its last value. Whether the port exists and whether the terminator text is well
 * formed is not checked here.
 */
#include "monitor_options.h"

#include <getopt.h>

#include <charconv>

namespace {

// Takes a plain decimal number that fills the whole text. For an unsigned value from_chars accepts
// no sign or leading space, and it reports a number above 4294967295 through ec. It stops at the
// first character that is no digit, so "96x" leaves end short of the end of s and is rejected.
std::uint32_t parseNumber(const char* text, const char* what) {
  std::uint32_t value = 0;
  const std::string s = text;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) {
    throw UsageError(std::string("bad ") + what + " '" + s + "'");
  }
  return value;
}

TParity parseParity(const std::string& text) {
  if (text == "none" || text == "n") return ptNONE;
  if (text == "odd" || text == "o") return ptODD;
  if (text == "even" || text == "e") return ptEVEN;
  if (text == "mark" || text == "m") return ptMARK;
  if (text == "space" || text == "s") return ptSPACE;
  throw UsageError("bad parity '" + text + "' (none, odd, even, mark or space)");
}

TStopBit parseStopBits(const std::string& text) {
  if (text == "1") return sbONE;
  if (text == "1.5") return sbONE5;
  if (text == "2") return snTWO;
  throw UsageError("bad stop bits '" + text + "' (1, 1.5 or 2)");
}

// The result is the bytes themselves, appended to each typed line; "none" gives an empty string,
// so the line goes out bare.
std::string parseLineEnd(const std::string& text) {
  if (text == "lf") return "\n";
  if (text == "cr") return "\r";
  if (text == "crlf") return "\r\n";
  if (text == "none") return "";
  throw UsageError("bad line end '" + text + "' (lf, cr, crlf or none)");
}

}  // namespace

MonitorOptions parseOptions(int argc, char** argv) {
  // Above every character code, so the long-only option cannot collide with a short option's
  // letter in the switch.
  enum { LinesLow = 256 };
  static const option longOptions[] = {
      {"baud", required_argument, nullptr, 'b'},
      {"data-bits", required_argument, nullptr, 'd'},
      {"parity", required_argument, nullptr, 'p'},
      {"stop-bits", required_argument, nullptr, 's'},
      {"terminator", required_argument, nullptr, 't'},
      {"hex", no_argument, nullptr, 'x'},
      {"timestamps", no_argument, nullptr, 'T'},
      {"eol", required_argument, nullptr, 'e'},
      {"send-hex", no_argument, nullptr, 'X'},
      {"lines-low", no_argument, nullptr, LinesLow},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  MonitorOptions options;
  opterr = 0;  // our own messages
  // getopt keeps its position in this global; setting it makes the scan start at the first
  // argument.
  optind = 1;
  int c;
  // The leading colon makes getopt return ':' for a missing value and '?' for an unknown option,
  // which lets the two have different messages.
  while ((c = getopt_long(argc, argv, ":b:d:p:s:t:xTe:Xh", longOptions, nullptr)) != -1) {
    switch (c) {
      case 'b':
        options.baud = parseNumber(optarg, "baud rate");
        if (options.baud == 0) throw UsageError("the baud rate must be above 0");
        break;
      case 'd': {
        const auto bits = parseNumber(optarg, "data bits");
        // The range is checked before the value is narrowed to eight bits: 264 would otherwise
        // turn into 8 and pass.
        if (bits < 5 || bits > 8) throw UsageError("data bits must be 5, 6, 7 or 8");
        options.dataBits = static_cast<std::uint8_t>(bits);
        break;
      }
      case 'p':
        options.parity = parseParity(optarg);
        break;
      case 's':
        options.stopBits = parseStopBits(optarg);
        break;
      case 't':
        // Kept as typed; main hands it to SetTerminator, which can still reject it.
        options.terminator = optarg;
        break;
      case 'x':
        options.hex = true;
        break;
      case 'T':
        options.timestamps = true;
        break;
      case 'e':
        options.lineEnd = parseLineEnd(optarg);
        break;
      case 'X':
        options.sendHex = true;
        break;
      case LinesLow:
        options.linesLow = true;
        break;
      case 'h':
        options.help = true;
        // Returns at once, so help needs no port and later arguments are not looked at. A bad
        // option before it still throws.
        return options;
      case ':':
        throw UsageError(std::string("option ") + argv[optind - 1] + " needs a value");
      default:
        throw UsageError(std::string("unknown option ") + argv[optind - 1]);
    }
  }
  // optind is now the first argument that is no option. For "serial-monitor -x /dev/ttyUSB0" argc
  // is 3 and optind 2, so exactly one port is left.
  if (optind != argc - 1) throw UsageError(optind == argc ? "no port given" : "give exactly one port");
  options.port = argv[optind];
  return options;
}

std::string usageText() {
  return "usage: serial-monitor [OPTION...] PORT\n"
         "Prints what arrives on the serial port PORT and sends the lines typed on standard input.\n"
         "PORT is a device path (/dev/ttyUSB0), COMn (/dev/ttyS<n-1>) or rfc2217://HOST:TCP_PORT\n"
         "(a port served over TCP by an RFC 2217 server such as ser2net). At the end of the\n"
         "input (Ctrl-D) it goes on printing; Ctrl-C ends.\n"
         "  -b, --baud N            baud rate (default 9600)\n"
         "  -d, --data-bits N       5, 6, 7 or 8 (default 8)\n"
         "  -p, --parity P          none, odd, even, mark or space (default none)\n"
         "  -s, --stop-bits S       1, 1.5 or 2 (default 1)\n"
         "  -t, --terminator TEXT   print whole messages ending in TEXT, written as\n"
         "                          #13#10 (default: raw, every chunk as it arrives)\n"
         "  -x, --hex               print received bytes in hexadecimal, a line per chunk\n"
         "  -T, --timestamps        start every printed line with the time\n"
         "  -e, --eol END           sent after each typed line: lf (default), cr, crlf, none\n"
         "  -X, --send-hex          typed lines are hexadecimal bytes: \"53 0a\" sends S and LF\n"
         "      --lines-low         leave DTR and RTS low (they are raised after opening)\n"
         "  -h, --help              this text\n"
         "Exit status: 0 ended by Ctrl-C or SIGTERM, 1 the port cannot be opened,\n"
         "2 bad command line, 3 the device went away.\n";
}

// The enumeration values index the two tables, so their order must follow TParity and TStopBit.
// With 115200, 7, ptEVEN and sbONE5 the text is "115200 7E1.5".
std::string lineSettingsText(const MonitorOptions& options) {
  static const char parity[] = {'N', 'O', 'E', 'M', 'S'};
  static const char* const stop[] = {"1", "1.5", "2"};
  return std::to_string(options.baud) + " " + std::to_string(options.dataBits) + parity[options.parity] +
         stop[options.stopBits];
}
