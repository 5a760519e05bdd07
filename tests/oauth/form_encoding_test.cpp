/*
 * Pins down both directions of form encoding: EncodeForm and EncodeFormComponent write, DecodeForm
 * reads a whole form into lists of values by name, and FirstFormValue looks for a single name. The
 * writer escapes strictly, while the readers also take bytes left unencoded. A malformed escape
 * discards its pair, and reading goes on with the next one.
 */
#include "oauth/form_encoding.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>

namespace oauth {
namespace {

TEST(FormEncoding, SortsNamesAndEncodesEachByte) {
  FormParameters parameters{
      {"b", {"x y", "2"}},
      {"a", {"-._~AZaz09"}},
      {"c", {":/?#&=+%\xc3\xa9"}},
      {"B", {""}},
  };
  // Names sort by byte value, so "B" (0x42) comes before "a" (0x61); the values of one name keep
  // their given order.
  EXPECT_EQ(EncodeForm(parameters), "B=&a=-._~AZaz09&b=x+y&b=2&c=%3A%2F%3F%23%26%3D%2B%25%C3%A9");
}

TEST(FormEncoding, KeepsOnlyUnreservedBytesAndWritesTheRestInUpperCaseHex) {
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte.push_back(static_cast<char>(byte));
  std::string expected;
  for (int byte = 0; byte < 256; ++byte) {
    // In the default C locale isalnum accepts only ASCII letters and digits, so bytes from 0x80 up
    // are expected as escapes.
    if (std::isalnum(byte) || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      expected.push_back(static_cast<char>(byte));
    } else if (byte == ' ') {
      expected.push_back('+');
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      expected += escape;
    }
  }
  EXPECT_EQ(EncodeFormComponent(every_byte), expected);
}

TEST(FormDecoding, ReadsPlusAsSpaceAndEscapesAsBytes) {
  FormParameters expected{{"access_token", {"a b/c"}},
                          {"token_type", {"Bearer"}},
                          {"x", {"1", "2"}},
                          {"empty", {""}},
                          {"bare", {""}}};
  // The empty piece between the two ampersands adds nothing, while "empty=" and "bare" each give
  // one empty value.
  EXPECT_EQ(DecodeForm("access_token=a+b%2Fc&token_type=Bearer&x=1&x=2&&empty=&bare"), expected);
}

TEST(FormDecoding, TakesBytesThatBrowsersLeaveUnencodedAsThemselves) {
  FormParameters expected{{"a", {"x|y{1}^`\\\""}}, {"b", {"c d"}}, {"c", {"p=q"}}, {"d", {"|\xc3\xa9"}}};
  // Only the first equals sign splits a pair, so "c=p=q" gives "p=q".
  EXPECT_EQ(DecodeForm("a=x|y{1}^`\\\"&b=c d&c=p=q&d=%7C%c3%a9"), expected);
}

// One bad escape costs its own pair only, in a name or a value.
TEST(FormDecoding, LeavesOutOnlyThePairsWithABrokenEscape) {
  FormParameters expected{{"state", {"S"}}, {"code", {"X"}}};
  // An escape cannot reach past its pair: in "code=%2&code=X" the first code is dropped without
  // leaving an empty value, and X is kept.
  for (const char* text : {"state=S&code=X&junk=%zz", "state=S&code=%2&code=X", "%g1=x&state=S&code=X&a=%",
                           "state=S&a=%4&code=X&b=1%", "st%zz=T&state=S&code=X"}) {
    EXPECT_EQ(DecodeForm(text), expected) << text;
  }
  EXPECT_EQ(DecodeForm("a=%zz"), FormParameters{});
}

// The scanner the callback handler and the token reply use: the first pair
// with the name that decodes, the others left undecoded.
TEST(FormDecoding, FindsTheFirstWellFormedValueOfAName) {
  struct Case {
    std::string_view form;
    std::optional<std::string> state;
  };
  // A name without a value gives an empty string, unlike an absent name, which gives nullopt.
  // Names are decoded before they are compared, and case matters.
  const Case cases[] = {
      {"state=S&code=X&junk=%zz", "S"},
      {"code=X&state=a+b%7C%c3%a9&state=second", "a b|\xc3\xa9"},
      {"state=%zz&state=S", "S"},
      {"state=GOOD%2", std::nullopt},
      {"state=%", std::nullopt},
      {"st%61te=S", "S"},
      {"sta%zzte=S&state=T", "T"},
      {"state", ""},
      {"state=", ""},
      {"state=a=b", "a=b"},
      {"&&state=S&", "S"},
      {"states=S&stat=S&State=S", std::nullopt},
      {"", std::nullopt},
      {"state+=S&state%20=S", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstFormValue(c.form, "state"), c.state) << c.form;
  // Both names decode to "a b", so the earlier pair wins.
  EXPECT_EQ(FirstFormValue("a+b=1&a%20b=2", "a b"), "1");
  EXPECT_EQ(FirstFormValue("=empty name", ""), "empty name");
}

}  // namespace
}  // namespace oauth
