/*
 * Starts ser2net once the guest's loopback is ready for it. The order hangs on the constructor:
 * optionsFor() calls prepareLoopback() while the arguments for server_ are built, and name_ is
 * then read from server_, so server_ must stay declared before name_.
 */
#include "guest_ser2net.h"

#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

namespace net_guest {
namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace

void prepareLoopback() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (ok && (request.ifr_flags & IFF_UP) == 0) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    ok = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  // 127.0.0.2 on an alias of lo; setting it again changes nothing.
  ifreq alias{};
  std::strncpy(alias.ifr_name, "lo:1", IFNAMSIZ - 1);
  auto* address = reinterpret_cast<sockaddr_in*>(&alias.ifr_addr);
  address->sin_family = AF_INET;
  address->sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
  ok = ok && ioctl(fd, SIOCSIFADDR, &alias) == 0;
  // close may overwrite errno, which fail() turns into the message; the && chain stops at the
  // first failing ioctl, so its error is the one kept.
  const int saved = errno;
  close(fd);
  errno = saved;
  if (!ok) fail("cannot set the loopback up");
}

namespace {

net_test::Ser2netOptions optionsFor(const Ser2netSetup& setup) {
  prepareLoopback();
  net_test::Ser2netOptions options;
  options.line = setup.line;
  options.local = setup.local;
  options.listenWithin = std::chrono::seconds(20);  // the guest's one CPU is emulated
  return options;
}

}  // namespace

GuestSer2net::GuestSer2net(const Ser2netSetup& setup)
    : server_(setup.device, optionsFor(setup)), name_(server_.portName()) {}

}  // namespace net_guest
