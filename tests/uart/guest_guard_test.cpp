// The guard's reading of a kernel command line, on the host: only the whole
// token counts, wherever it stands.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "guest_guard.h"

namespace {

struct CmdlineCase {
  std::string name;
  std::string cmdline;
  bool inside;
};

// Keeps the case's name, not its bytes, in the test's name.
void PrintTo(const CmdlineCase& c, std::ostream* os) { *os << c.name; }

class GuestGuardCmdline : public testing::TestWithParam<CmdlineCase> {};

TEST_P(GuestGuardCmdline, OnlyTheWholeTokenCounts) {
  EXPECT_EQ(cmdlineHasGuestToken(GetParam().cmdline), GetParam().inside) << '"' << GetParam().cmdline << '"';
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, GuestGuardCmdline, testing::Values(
    CmdlineCase{"AmongOthers", "console=ttyS0 panic=-1 tavlo.guest=1 quiet\n", true},
    CmdlineCase{"Alone", "tavlo.guest=1", true},
    CmdlineCase{"WithNewline", "tavlo.guest=1\n", true},
    CmdlineCase{"AfterTab", "quiet\ttavlo.guest=1", true},
    CmdlineCase{"HostCmdline", "BOOT_IMAGE=/boot/vmlinuz-6.1.0-18-amd64 root=UUID=1234 ro quiet\n", false},
    CmdlineCase{"Empty", "", false},
    CmdlineCase{"OnlyNewline", "\n", false},
    CmdlineCase{"Zero", "tavlo.guest=0", false},
    CmdlineCase{"Ten", "tavlo.guest=10", false},
    CmdlineCase{"Prefixed", "xtavlo.guest=1", false},
    CmdlineCase{"NoValue", "tavlo.guest", false},
    CmdlineCase{"Suffixed", "init=/bin/sh tavlo.guest=1x", false},
    CmdlineCase{"InsideQuotes", "foo=\"tavlo.guest=1\"", false}),
    [](const testing::TestParamInfo<CmdlineCase>& info) { return info.param.name; });
// clang-format on

}  // namespace
