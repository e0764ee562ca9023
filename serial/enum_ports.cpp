// Listing the serial ports that can be opened, and registration for a designer.
#include <optional>
#include <system_error>
#include "com_port.h"

#include "posix/serial_device.h"

namespace {

// The classic names first, in their order; then the device families that
// Linux gives USB adapters, which the classic names cannot reach.
std::vector<std::string> candidatePorts() {
  std::vector<std::string> names;
  for (int n = 1; n <= 256; ++n) names.push_back(n <= 9 ? "COM" + std::to_string(n) : "\\\\.\\COM" + std::to_string(n));
  for (const char* family : {"/dev/ttyUSB", "/dev/ttyACM"}) {
    for (int n = 0; n < 256; ++n) names.push_back(family + std::to_string(n));
  }
  return names;
}

TRegisterComponentsProc& registerHook() {
  static TRegisterComponentsProc hook;
  return hook;
}

}  // namespace

void EnumPorts(std::vector<std::string>* Ports) {
  if (!Ports) return;
  // A port opened here is closed again before its wait could ever be woken;
  // the event is only what an open asks for. Without a descriptor for it no
  // port could open either: nothing is listed.
  std::optional<platform::StopEvent> unused;
  try {
    unused.emplace();
  } catch (const std::system_error&) {
    return;
  }
  for (const auto& name : candidatePorts()) {
    int error = 0;
    // The same exclusive open as Port uses: a port held elsewhere, or the
    // system console, is not listed. Closed again at once.
    if (platform::serialBackend().open(name, *unused, error)) Ports->push_back(name);
  }
}

void setRegisterComponentsHook(TRegisterComponentsProc hook) { registerHook() = std::move(hook); }

void Register() {
  if (!registerHook()) throw EComponentError("Enregistrement de composant incorrect");
  registerHook()("Samples", "TComPort");
}
