#include "oauth/exchange/json_members.h"

#include <gtest/gtest.h>

#include <string>

namespace oauth::exchange {
namespace {

const std::string kOverlong(400, '9');  // beyond what the JSON reader takes
const std::string kBeyondEveryInteger = "99999999999999999999";

// A whole number too long for the JSON reader stops it; the document is
// read on past it, so the members after it count as well.
TEST(JsonMembers, ReadsOnPastOverlongWholeNumbers) {
  auto read = ReadJsonMembers(R"({"n":)" + kOverlong + R"(,"skipped":[-)" + kOverlong + R"(,{"x":)" + kOverlong +
                                  R"(}],"m":-)" + kOverlong + R"(,"s":"after"})",
                              {"n", "m", "s"});
  ASSERT_TRUE(read) << read.error().text;
  const auto& members = read.value().members;
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members.at("n").kind, JsonKind::Number);
  EXPECT_EQ(members.at("n").text, kBeyondEveryInteger);
  EXPECT_EQ(members.at("m").text, "-" + kBeyondEveryInteger);
  EXPECT_EQ(members.at("s").kind, JsonKind::String);
  EXPECT_EQ(members.at("s").text, "after");

  auto whole = ReadJsonMembers(kOverlong, {});
  ASSERT_TRUE(whole) << whole.error().text;
  EXPECT_EQ(whole.value().document, JsonKind::Number);
}

// A number the reader refuses that is not a whole number, or more overlong
// numbers than a reply holds, end the reading with the reader's error.
TEST(JsonMembers, RefusesOtherOverflowsWithTheReadersError) {
  std::string many = "[";
  for (int n = 0; n < 5; ++n) many += kOverlong + ",";
  many += "1]";
  for (const std::string& json : {std::string(R"({"n":1e400})"), many}) {
    auto read = ReadJsonMembers(json, {"n"});
    ASSERT_FALSE(read) << json.substr(0, 40);
    EXPECT_TRUE(read.error().text.starts_with("[json.exception.out_of_range.406] number overflow parsing '"))
        << read.error().text;
  }
}

}  // namespace
}  // namespace oauth::exchange
