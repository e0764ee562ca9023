// Each case's own line to the device: a request that gave up waiting leaves
// its answer to come on that case's line, and the next case's requests get
// their own answers. The second case checks what the first leaves behind, so
// it has something to catch only when both run, in this order (gtest keeps
// the order of a suite's cases).
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "usb_port_fixture.h"

namespace usb_test {
namespace {

using namespace std::chrono_literals;
using CaseLine = UsbPortTest;

TEST_F(CaseLine, ARequestThatGivesUpLeavesItsAnswerToCome) {
  // Nobody reads the port: the device answers "OK queued" after 5 s.
  EXPECT_THROW(ask("DATA 41", 1s), std::runtime_error);
}

TEST_F(CaseLine, TheNextCaseGetsTheAnswersToItsOwnRequests) {
  // Out of step, STATE would get the answer to the SetUp's PRESET: a bare "OK".
  EXPECT_NE(valueOf(ask("STATE"), "dtr"), "") << "the answer to STATE has no dtr=";
}

}  // namespace
}  // namespace usb_test
