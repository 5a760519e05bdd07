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

}  // namespace
}  // namespace oauth::exchange
