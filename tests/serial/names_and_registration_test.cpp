// Parity and stop-bit names, and registration for a form designer.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "com_port.h"

namespace {

// Checks the conversions between enum members and their names in both directions, then component
// registration with and without a hook. The parameterized suites feed one text each to a fresh
// TComPort and compare the result as a number, so that 255 can stand for no match. The
// registration tests share the hook, which outlives a single call, so each sets it before calling
// Register.
struct NameCase {
  std::string text;
  int member;  // 255: no member of that name
};

class StrToParityTest : public ::testing::TestWithParam<NameCase> {};
TEST_P(StrToParityTest, FindsMemberIgnoringCase) {
  TComPort port;
  EXPECT_EQ(static_cast<int>(port.StrToParity(GetParam().text)), GetParam().member);
}
// Only case may differ: a trailing space or a missing "pt" gives 255. The last text is built with
// its length, 7, because a plain literal would end at the NUL and match ptODD.
INSTANTIATE_TEST_SUITE_P(Names, StrToParityTest,
                         ::testing::Values(NameCase{"ptNONE", ptNONE}, NameCase{"ptOdd", ptODD},
                                           NameCase{"ptEven", ptEVEN}, NameCase{"PTMARK", ptMARK},
                                           NameCase{"ptspace", ptSPACE}, NameCase{"ptEVEN ", 255},
                                           NameCase{"EVEN", 255}, NameCase{"", 255},
                                           NameCase{std::string("ptODD\0x", 7), 255}));

class StrToStopbTest : public ::testing::TestWithParam<NameCase> {};
TEST_P(StrToStopbTest, FindsMemberIgnoringCase) {
  TComPort port;
  EXPECT_EQ(static_cast<int>(port.StrToStopb(GetParam().text)), GetParam().member);
}
INSTANTIATE_TEST_SUITE_P(Names, StrToStopbTest,
                         ::testing::Values(NameCase{"sbONE", sbONE}, NameCase{"SBONE5", sbONE5},
                                           NameCase{"snTWO", snTWO}, NameCase{"sntwo", snTWO},
                                           // The member is snTWO: the "sb" spelling names nothing.
                                           NameCase{"sbTWO", 255}, NameCase{"", 255}));

TEST(EnumNamesTest, EveryMemberRoundTripsThroughItsName) {
  TComPort port;
  const std::vector<std::pair<TParity, const char*>> parities{
      {ptNONE, "ptNONE"}, {ptODD, "ptODD"}, {ptEVEN, "ptEVEN"}, {ptMARK, "ptMARK"}, {ptSPACE, "ptSPACE"}};
  for (const auto& [member, name] : parities) {
    EXPECT_EQ(port.ParityToStr(member), name);
    EXPECT_EQ(port.StrToParity(name), member);
  }
  const std::vector<std::pair<TStopBit, const char*>> stops{{sbONE, "sbONE"}, {sbONE5, "sbONE5"}, {snTWO, "snTWO"}};
  for (const auto& [member, name] : stops) {
    EXPECT_EQ(port.StopbToStr(member), name);
    EXPECT_EQ(port.StrToStopb(name), member);
  }
}

TEST(RegisterTest, WithoutDesignerHookRaisesRegistrationError) {
  setRegisterComponentsHook(nullptr);
  try {
    Register();
    // Reached only when nothing was thrown; FAIL also returns from the test.
    FAIL() << "Register did not raise";
  } catch (const EComponentError& e) {
    EXPECT_STREQ(e.what(), "Enregistrement de composant incorrect");
  }
}

TEST(RegisterTest, WithDesignerHookRegistersOnSamplesPage) {
  std::vector<std::pair<std::string, std::string>> registered;
  setRegisterComponentsHook(
      [&](const std::string& page, const std::string& cls) { registered.emplace_back(page, cls); });
  Register();
  // The hook holds a reference to the local vector, so it must be cleared before the test returns.
  setRegisterComponentsHook(nullptr);
  // Comparing whole vectors also fails on a second or repeated registration.
  EXPECT_EQ(registered, (std::vector<std::pair<std::string, std::string>>{{"Samples", "TComPort"}}));
}

}  // namespace
