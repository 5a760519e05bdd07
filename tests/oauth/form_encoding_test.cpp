#include "oauth/form_encoding.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

namespace oauth {
namespace {

TEST(FormEncoding, SortsNamesAndEncodesEachByte) {
  FormParameters parameters{
      {"b", {"x y", "2"}},
      {"a", {"-._~AZaz09"}},
      {"c", {":/?#&=+%\xc3\xa9"}},
      {"B", {""}},
  };
  EXPECT_EQ(EncodeForm(parameters), "B=&a=-._~AZaz09&b=x+y&b=2&c=%3A%2F%3F%23%26%3D%2B%25%C3%A9");
}

TEST(FormEncoding, KeepsOnlyUnreservedBytesAndWritesTheRestInUpperCaseHex) {
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte.push_back(static_cast<char>(byte));
  std::string expected;
  for (int byte = 0; byte < 256; ++byte) {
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
  auto form = DecodeForm("access_token=a+b%2Fc&token_type=Bearer&x=1&x=2&empty=&bare");
  ASSERT_TRUE(form);
  FormParameters expected{{"access_token", {"a b/c"}}, {"token_type", {"Bearer"}},
                          {"x", {"1", "2"}}, {"empty", {""}}, {"bare", {""}}};
  EXPECT_EQ(form.value(), expected);
}

TEST(FormDecoding, TakesBytesThatBrowsersLeaveUnencodedAsThemselves) {
  auto form = DecodeForm("a=x|y{1}^`\\\"&b=c d&c=p=q&d=%7C%c3%a9");
  ASSERT_TRUE(form);
  FormParameters expected{{"a", {"x|y{1}^`\\\""}}, {"b", {"c d"}}, {"c", {"p=q"}}, {"d", {"|\xc3\xa9"}}};
  EXPECT_EQ(form.value(), expected);
}

TEST(FormDecoding, RejectsABrokenEscape) {
  for (const char* text : {"access_token=%zz", "a=%", "a=%4", "%g1=x", "a=1&b=%2"}) {
    EXPECT_FALSE(DecodeForm(text)) << text;
  }
  EXPECT_EQ(DecodeForm("a=%4").error().text, "invalid form: bad escape \"%4\"");
}

}  // namespace
}  // namespace oauth
