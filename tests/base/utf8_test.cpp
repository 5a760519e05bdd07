#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

TEST(DecodeUtf8, ReadsTheValidSequenceAtTheStartOnly) {
  struct Case {
    std::string_view text;
    char32_t code_point;  // with length 0: no valid sequence
    size_t length;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"a", U'a', 1},
      {"\0z"sv, 0, 1},  // NUL is a character like any other
      {"\x7f", 0x7F, 1},
      {"\xc2\x80", 0x80, 2},  // the first of each length
      {"\xe0\xa0\x80", 0x800, 3},
      {"\xf0\x90\x80\x80", 0x10000, 4},
      {"\xdf\xbf", 0x7FF, 2},  // and the last
      {"\xef\xbf\xbf", 0xFFFF, 3},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"\xed\x9f\xbf", 0xD7FF, 3},  // beside the surrogates
      {"\xee\x80\x80", 0xE000, 3},
      {"\xc3\xa9tc", 0xE9, 2},  // what follows is not read
      {"\xf0\x9f\x98\x80\x80", 0x1F600, 4},
      {"", 0, 0},
      {"\x80", 0, 0},  // a continuation byte alone
      {"\xbf\x80", 0, 0},
      {"\xc0\x80", 0, 0},  // overlong forms
      {"\xc1\xbf", 0, 0},
      {"\xe0\x9f\xbf", 0, 0},
      {"\xf0\x8f\xbf\xbf", 0, 0},
      {"\xed\xa0\x80", 0, 0},  // surrogates
      {"\xed\xbf\xbf", 0, 0},
      {"\xf4\x90\x80\x80", 0, 0},  // above U+10FFFF
      {"\xf5\x80\x80\x80", 0, 0},
      {"\xff", 0, 0},
      {"\xc3", 0, 0},  // cut short
      {"\xe2\x82", 0, 0},
      {"\xf0\x9f\x98", 0, 0},
      {"\xc3"
       "a",
       0, 0},  // a stray byte where a continuation belongs
      {"\xe2\x82"
       "a",
       0, 0},
      {"\xf0\x9f\x98\xc3\xa9", 0, 0},
  };
  for (const auto& c : cases) {
    auto decoded = DecodeUtf8(c.text);
    if (c.length == 0) {
      EXPECT_FALSE(decoded) << testing::PrintToString(std::string(c.text));
      continue;
    }
    ASSERT_TRUE(decoded) << testing::PrintToString(std::string(c.text));
    EXPECT_EQ(decoded->code_point, c.code_point) << testing::PrintToString(std::string(c.text));
    EXPECT_EQ(decoded->length, c.length) << testing::PrintToString(std::string(c.text));
  }
}

TEST(IsUtf8Prefix, OnlyTheBeginningOfAValidSequenceThatMoreBytesCanComplete) {
  struct Case {
    std::string_view text;
    bool prefix;
  };
  const Case cases[] = {
      {"\xc3", true},
      {"\xe2", true},
      {"\xe2\x82", true},
      {"\xf0\x9f\x98", true},
      {"\xf4\x8f", true},
      {"", false},
      {"a", false},  // whole already
      {"\xc3\xa9", false},
      {"\xe2\x82\xac", false},
      {"\x80", false},  // nothing can make these valid
      {"\xc0", false},
      {"\xf5", false},
      {"\xe0\x80", false},  // overlong
      {"\xed\xa0", false},  // a surrogate
      {"\xf4\x90", false},  // above U+10FFFF
      {"\xe2"
       "a",
       false},
      {"\xe2\x82"
       "a",
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsUtf8Prefix(c.text), c.prefix) << testing::PrintToString(std::string(c.text));
  }
}

}  // namespace
}  // namespace base
