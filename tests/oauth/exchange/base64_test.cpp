#include "oauth/exchange/base64.h"

#include <gtest/gtest.h>

namespace oauth::exchange {
namespace {

TEST(Base64, EncodesTheVectorsOfRfc4648) {
  struct Case {
    std::string bytes;
    std::string encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeBase64(c.bytes), c.encoded) << c.bytes;
}

TEST(Base64, UsesTheStandardAlphabetForEveryByte) {
  EXPECT_EQ(EncodeBase64(std::string("\xfb\xff\xbf", 3)), "+/+/");
  EXPECT_EQ(EncodeBase64(std::string("\0\0\0", 3)), "AAAA");
  EXPECT_EQ(EncodeBase64("client%3Aid:se+cret"), "Y2xpZW50JTNBaWQ6c2UrY3JldA==");
}

TEST(Base64Url, EncodesTheVectorsOfRfc4648WithoutPadding) {
  struct Case {
    std::string bytes;
    std::string encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg"},
      {"fo", "Zm8"},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg"},
      {"fooba", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy"},
      // The two letters in which the alphabets differ, and the bytes around them.
      {std::string("\xfb\xff\xbf", 3), "-_-_"},
      {std::string("\xf8\x00\x3e\xff", 4), "-AA-_w"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeBase64Url(c.bytes), c.encoded) << c.bytes;
}

}  // namespace
}  // namespace oauth::exchange
