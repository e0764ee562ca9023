// A network port that cannot be opened: the component's usual error, with
// the system's reason, within the stated bound.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "com_error.h"
#include "net_port_fixture.h"
#include "support/fake_server.h"

namespace net_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Opens name and returns the message it raised, with the time it took.
std::string openError(TComPort& port, const std::string& name, Clock::duration& took) {
  port.SetPort(name);
  const auto start = Clock::now();
  try {
    port.Open();
  } catch (const EComError& e) {
    took = Clock::now() - start;
    return e.what();
  }
  took = Clock::now() - start;
  return "(opened)";
}

std::string expected(const std::string& name, const std::string& reason) {
  return "TCOMPORT : cannot open " + name + "\r" + reason;
}

void report(const char* what, Clock::duration took) {
  std::printf("[ net      ] %s: Open raised after %.1f ms\n", what,
              std::chrono::duration<double, std::milli>(took).count());
}

using NetOpenFailure = NetPortTest;

TEST_F(NetOpenFailure, ARefusedConnectionFailsAtOnceNamingTheReason) {
  // A port bound and never listened on: the kernel refuses connections to it,
  // and nobody else can take it meanwhile.
  const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const std::string name = "rfc2217://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  Clock::duration took{};
  EXPECT_EQ(openError(*port, name, took), expected(name, "Connection refused"));
  close(holder);
  report("refused", took);
  EXPECT_LE(took, 1s);
  EXPECT_FALSE(port->IsOpen());
  EXPECT_EQ(closes, 0);
}

TEST_F(NetOpenFailure, ANameThatDoesNotResolveGivesTheResolversReason) {
  // .invalid never resolves (RFC 2606); what the resolver says of it here
  // is the reason the component must give.
  const std::string host = "no-such-host.invalid";
  addrinfo* result = nullptr;
  const int code = getaddrinfo(host.c_str(), "2217", nullptr, &result);
  if (result) freeaddrinfo(result);
  ASSERT_NE(code, 0) << host << " resolves here";
  const std::string name = "rfc2217://" + host + ":2217";
  Clock::duration took{};
  const std::string message = openError(*port, name, took);
  report("unresolvable", took);
  EXPECT_EQ(message, expected(name, gai_strerror(code)));
  EXPECT_LE(took, 5500ms);
}

TEST_F(NetOpenFailure, AListenerThatNeverSpeaksEndsOpenWithinSixSeconds) {
  FakeServer silent(nullptr, false);  // the kernel accepts; nobody ever answers
  Clock::duration took{};
  EXPECT_EQ(openError(*port, silent.portName(), took), expected(silent.portName(), "Connection timed out"));
  report("silent listener", took);
  EXPECT_LE(took, 6s);
}

struct NameCase {
  const char* name;
  const char* portName;
};

class MalformedNetworkName : public NetPortTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(MalformedNetworkName, FailsAtOnceAsAnInvalidArgument) {
  Clock::duration took{};
  EXPECT_EQ(openError(*port, GetParam().portName, took), expected(GetParam().portName, "Invalid argument"));
  EXPECT_LE(took, 100ms);
}

INSTANTIATE_TEST_SUITE_P(Names, MalformedNetworkName,
                         ::testing::Values(NameCase{"NoPort", "rfc2217://127.0.0.1"},
                                           NameCase{"PortZero", "rfc2217://127.0.0.1:0"},
                                           NameCase{"PortTooLarge", "rfc2217://127.0.0.1:65536"},
                                           NameCase{"BareIpv6", "rfc2217://::1:2217"},
                                           NameCase{"Path", "rfc2217://127.0.0.1:2217/ttyS1"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace net_test
