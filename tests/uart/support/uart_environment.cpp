#include "uart_environment.h"

#include <cstdlib>
#include <stdexcept>

namespace {

std::string required(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read before any thread starts
  if (value == nullptr || *value == '\0') {
    throw std::runtime_error(std::string(name) + " is not set: run this through tests/uart/host_end.py");
  }
  return value;
}

}  // namespace

UartEnvironment UartEnvironment::fromEnvironment() {
  UartEnvironment env;
  env.port = required("TAVLO_UART_PORT");
  env.driver = required("TAVLO_UART_DRIVER");
  env.wire = required("TAVLO_UART_WIRE");
  env.control = required("TAVLO_UART_CONTROL");
  return env;
}
