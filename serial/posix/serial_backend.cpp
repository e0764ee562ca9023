#include <netdb.h>

#include <cstring>
#include <string>

#include "net/net_serial_device.h"
#include "net/network_port_name.h"
#include "posix/posix_serial_device.h"
#include "posix/serial_device.h"

namespace platform {
namespace {

class PosixBackend : public SerialBackend {
 public:
  std::unique_ptr<SerialDevice> open(const std::string& name, StopEvent& event, int& error) override {
    if (net::isNetworkPortName(name)) return net::NetSerialDevice::open(name, event, error);
    return PosixSerialDevice::open(name, event, error);
  }
};

PosixBackend posixBackend;
SerialBackend* current = &posixBackend;

}  // namespace

SerialBackend& serialBackend() { return *current; }

void setSerialBackend(SerialBackend* backend) { current = backend ? backend : &posixBackend; }

std::string systemErrorText(int error) {
  char buffer[256];
  // The GNU strerror_r returns a pointer that may or may not be buffer; the
  // resolver's codes are below zero.
  std::string text = error < 0 ? gai_strerror(error) : strerror_r(error, buffer, sizeof buffer);
  if (text.size() > 255) text.resize(255);
  // Trailing blanks, control characters and full stops go, so that callers
  // can end the sentence themselves.
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.')) text.pop_back();
  return text;
}

}  // namespace platform
