#pragma once
// The command line of serial-monitor.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <tavlo-serial/com_types.h>

struct MonitorOptions {
  std::string port;
  std::uint32_t baud = 9600;
  std::uint8_t dataBits = 8;
  TParity parity = ptNONE;
  TStopBit stopBits = sbONE;
  // Terminator mode when set, in the component's text form ("#13#10").
  std::optional<std::string> terminator;
  bool hex = false;
  bool timestamps = false;
  std::string lineEnd = "\n";  // appended to every typed line
  bool sendHex = false;        // typed lines are hexadecimal bytes
  bool linesLow = false;       // leave DTR and RTS low after opening
  bool help = false;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws UsageError for anything it cannot take.
MonitorOptions parseOptions(int argc, char** argv);
std::string usageText();
// "9600 8N1" and the like.
std::string lineSettingsText(const MonitorOptions& options);
