#include "uart_environment.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

std::string required(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read before any thread starts
  if (value == nullptr || *value == '\0') {
    throw std::runtime_error(std::string(name) + " is not set: run this through tests/uart/host_end.py");
  }
  return value;
}

std::string firstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The tty's folder in sysfs, for a port's path.
std::filesystem::path sysfsTty(const std::string& port) {
  return std::filesystem::path("/sys/class/tty") / std::filesystem::path(port).filename();
}

// The driver that serves a tty: the one bound to its device, or, from Linux
// 6.5 on, where serial core puts a port device ("port") and a controller
// device ("ctrl") between the tty and the UART's own, the first one up that
// is neither. Empty when there is none.
std::string driverOf(const std::filesystem::path& tty) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path device = fs::canonical(tty / "device", ec);
  for (int level = 0; !ec && level < 3; ++level, device = device.parent_path()) {
    std::error_code linkError;
    const std::string name = fs::read_symlink(device / "driver", linkError).filename().string();
    if (!linkError && name != "port" && name != "ctrl") return name;
  }
  return "";
}

// The driver a port's name stands for: the 8250 driver binds the PC's UARTs
// as "serial" (described by the firmware, 8250_pnp) or "serial8250", and
// finds a UART there (its type is not 0, "unknown"); the adapter's is ftdi_sio.
bool boundAs(const std::string& port, const std::string& driver, std::string& seen) {
  const std::filesystem::path tty = sysfsTty(port);
  seen = driverOf(tty);
  if (seen.empty()) {
    seen = "no driver";
    return false;
  }
  if (driver == "ftdi") return seen == "ftdi_sio";
  if (driver != "8250" || (seen != "serial" && seen != "serial8250")) return false;
  const std::string type = firstLine(tty / "type");
  seen += ", UART type " + type;
  return !type.empty() && type != "0";
}

}  // namespace

std::string ttyDriverOf(const std::string& port) { return driverOf(sysfsTty(port)); }

UartEnvironment UartEnvironment::fromEnvironment() {
  UartEnvironment env;
  env.port = required("TAVLO_UART_PORT");
  env.driver = required("TAVLO_UART_DRIVER");
  env.wire = required("TAVLO_UART_WIRE");
  env.control = required("TAVLO_UART_CONTROL");
  std::string seen;
  if (!boundAs(env.port, env.driver, seen)) {
    throw std::runtime_error(env.port + " is not bound to the " + env.driver + " driver (sysfs: " + seen + ")");
  }
  return env;
}
