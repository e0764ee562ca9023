// The Terminator property as text: "#13#10" in, the bytes out, and back.
#include <gtest/gtest.h>

#include <string>

#include "com_port.h"

namespace {

const std::string kIllegalTerminator =
    "Illegal terminator string.\rformat : #<asciicode>#<asciicode>#<...>\rexample: #13#10";
const std::string kEmptyTerminator = "Terminator string cannot be empty!";

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

struct TerminatorCase {
  const char* text;
  std::string expectedBytes;  // the terminator afterwards, read back as bytes
  std::string error;          // empty when SetTerminator must not raise
};

// GetTerminator shows every byte as "#n", so comparing it with the bytes'
// own rendering checks the bytes.
std::string rendered(const std::string& b) {
  std::string text;
  for (unsigned char c : b) text += "#" + std::to_string(c);
  return text;
}

class SetTerminatorTest : public ::testing::TestWithParam<TerminatorCase> {};

TEST_P(SetTerminatorTest, StoresBytesOrRaisesWithExactMessage) {
  const auto& c = GetParam();
  TComPort port;
  port.SetTerminator("#65");  // something else first, so a stale value shows
  if (c.error.empty()) {
    EXPECT_NO_THROW(port.SetTerminator(c.text));
  } else {
    try {
      port.SetTerminator(c.text);
      ADD_FAILURE() << "no error for \"" << c.text << "\"";
    } catch (const EComError& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
  EXPECT_EQ(port.GetTerminator(), rendered(c.expectedBytes));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SetTerminatorTest,
    ::testing::Values(TerminatorCase{"#13#10", bytes({13, 10}), ""},
                      // The first character is dropped whatever it is.
                      TerminatorCase{"13#10", bytes({3, 10}), ""}, TerminatorCase{"x65", bytes({65}), ""},
                      TerminatorCase{"#300", bytes({44}), ""}, TerminatorCase{"#-1", bytes({255}), ""},
                      TerminatorCase{"#+7", bytes({7}), ""}, TerminatorCase{"#0", bytes({0}), ""},
                      TerminatorCase{"#  13", bytes({13}), ""},  // leading blanks are allowed
                      TerminatorCase{"#$0D#$0A", bytes({13, 10}), ""},
                      TerminatorCase{"#0x0d#0X0A#x41#XfF", bytes({13, 10, 65, 255}), ""},
                      TerminatorCase{"#2147483647", bytes({255}), ""}, TerminatorCase{"#-2147483648", bytes({0}), ""},
                      TerminatorCase{"#$FFFFFFFF", bytes({255}), ""},
                      TerminatorCase{"#13#", bytes({13}), ""},  // a trailing separator ends the text
                      // Illegal tokens: the terminator falls back to 13 10.
                      TerminatorCase{"#13##10", bytes({13, 10}), kIllegalTerminator},
                      TerminatorCase{"#2147483648", bytes({13, 10}), kIllegalTerminator},
                      TerminatorCase{"#-2147483649", bytes({13, 10}), kIllegalTerminator},
                      TerminatorCase{"#$100000000", bytes({13, 10}), kIllegalTerminator},
                      TerminatorCase{"#13 ", bytes({13, 10}), kIllegalTerminator},
                      TerminatorCase{"#-$0D", bytes({13, 10}), kIllegalTerminator},
                      TerminatorCase{"#+0x0D", bytes({13, 10}), kIllegalTerminator},
                      TerminatorCase{"#$", bytes({13, 10}), kIllegalTerminator},
                      TerminatorCase{"#-", bytes({13, 10}), kIllegalTerminator},
                      TerminatorCase{"#1a", bytes({13, 10}), kIllegalTerminator},
                      TerminatorCase{"#$0G", bytes({13, 10}), kIllegalTerminator},
                      TerminatorCase{"#65#x", bytes({13, 10}), kIllegalTerminator},
                      // Nothing after the first character: empty, with its own error.
                      TerminatorCase{"", "", kEmptyTerminator}, TerminatorCase{"#", "", kEmptyTerminator},
                      TerminatorCase{"A", "", kEmptyTerminator}));

TEST(TerminatorTest, DefaultIsCarriageReturnLineFeed) {
  TComPort port;
  EXPECT_EQ(port.GetTerminator(), "#13#10");
}

struct TokenCase {
  std::string text;
  char separator;
  std::string token;
  std::string rest;
};

class NextTokenTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(NextTokenTest, SplitsOffTextBeforeFirstSeparator) {
  const auto& c = GetParam();
  std::string text = c.text;
  EXPECT_EQ(TComPort::NextToken(text, c.separator), c.token);
  EXPECT_EQ(text, c.rest);
}

INSTANTIATE_TEST_SUITE_P(Texts, NextTokenTest,
                         ::testing::Values(TokenCase{"", '#', "", ""}, TokenCase{"13#10", '#', "13", "10"},
                                           TokenCase{"13", '#', "13", ""}, TokenCase{"#10", '#', "", "10"},
                                           TokenCase{"13#", '#', "13", ""}, TokenCase{"a,b,c", ',', "a", "b,c"},
                                           TokenCase{std::string("a\0b#c", 5), '#', std::string("a\0b", 3), "c"}));

}  // namespace
