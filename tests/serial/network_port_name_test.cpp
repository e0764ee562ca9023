// Network port names: what names a port on another machine, and what does not.
#include <gtest/gtest.h>

#include <string>

#include "net/network_port_name.h"

namespace {

using platform::net::isNetworkPortName;
using platform::net::parseNetworkPortName;

// For a malformed name both host and port are null, but the test looks at host alone to tell the
// cases apart.
struct NameCase {
  const char* name;
  const char* host;  // null: malformed
  const char* port;
};

class NetworkPortNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NetworkPortNameTest, GivesHostAndPortOrNothing) {
  const NameCase& c = GetParam();
  // Holds for malformed names too: a bad host or port still leaves it a network name, and parsing
  // is what rejects it.
  EXPECT_TRUE(isNetworkPortName(c.name));
  const auto address = parseNetworkPortName(c.name);
  if (!c.host) {
    // The streamed text is evaluated just when the check fails, that is, when address holds a
    // value to print.
    EXPECT_FALSE(address) << address->host << " " << address->port;
    return;
  }
  // ASSERT ends the test here, before the lines below would dereference an empty result.
  ASSERT_TRUE(address);
  EXPECT_EQ(address->host, c.host);
  EXPECT_EQ(address->port, c.port);
}

// The scheme matches in either case, brackets are dropped from an IPv6 host, and ports run from 1
// to 65535, so 0 and 65536 are the failing neighbours.
INSTANTIATE_TEST_SUITE_P(
    Names, NetworkPortNameTest,
    ::testing::Values(
        NameCase{"rfc2217://127.0.0.1:2217", "127.0.0.1", "2217"},
        NameCase{"RFC2217://rack-7.example.org:65535", "rack-7.example.org", "65535"},
        NameCase{"rfc2217://[::1]:1", "::1", "1"}, NameCase{"rfc2217://[fe80::1%eth0]:2000", "fe80::1%eth0", "2000"},
        NameCase{"rfc2217://localhost:22170", "localhost", "22170"}, NameCase{"rfc2217://", nullptr, nullptr},
        NameCase{"rfc2217://host", nullptr, nullptr}, NameCase{"rfc2217://host:", nullptr, nullptr},
        NameCase{"rfc2217://:2217", nullptr, nullptr}, NameCase{"rfc2217://host:0", nullptr, nullptr},
        NameCase{"rfc2217://host:65536", nullptr, nullptr}, NameCase{"rfc2217://host:+22", nullptr, nullptr},
        NameCase{"rfc2217://host:22/x", nullptr, nullptr},
        NameCase{"rfc2217://host:22?logging=debug", nullptr, nullptr},
        NameCase{"rfc2217://user@host:22", nullptr, nullptr}, NameCase{"rfc2217://ho st:22", nullptr, nullptr},
        NameCase{"rfc2217://::1:2217", nullptr, nullptr}, NameCase{"rfc2217://[::1]", nullptr, nullptr},
        NameCase{"rfc2217://[]:22", nullptr, nullptr}, NameCase{"rfc2217://[127.0.0.1]:22", nullptr, nullptr}));

// Near misses: one slash missing, another scheme, and the right prefix but not at the start.
TEST(NetworkPortName, LocalNamesAreNotNetworkNames) {
  for (const char* name : {"COM1", "/dev/ttyUSB0", "rfc2217:/host:1", "telnet://host:23", "", "/tmp/rfc2217://x:1"})
    EXPECT_FALSE(isNetworkPortName(name)) << name;
}

}  // namespace
