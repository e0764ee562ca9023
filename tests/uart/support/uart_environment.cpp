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

// The driver a port's name stands for: the 8250 driver binds the PC's UARTs
// as "serial" (described by the firmware, 8250_pnp) or "serial8250", and
// finds a UART there (its type is not 0, "unknown"); the adapter's is ftdi_sio.
bool boundAs(const std::string& port, const std::string& driver, std::string& seen) {
  namespace fs = std::filesystem;
  const fs::path tty = fs::path("/sys/class/tty") / fs::path(port).filename();
  std::error_code ec;
  seen = fs::read_symlink(tty / "device" / "driver", ec).filename().string();
  if (ec) {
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
