#include "oauth/exchange/json_members.h"

#include <gtest/gtest.h>

#include <string>

namespace oauth::exchange {
namespace {

const std::string kOverlong(400, '9');  // beyond what the JSON reader takes

// A whole number too long for the JSON reader stops it; the document is
// read on past it, so the members after it count as well.
TEST(JsonMembers, ReadsOnPastOverlongWholeNumbers) {
  auto read = ReadJsonMembers(R"({"n":)" + kOverlong + R"(,"skipped":[-)" + kOverlong + R"(,{"x":)" +
                                  kOverlong + R"(}],"m":-)" + kOverlong + R"(,"s":"after"})",
                              {"n", "m", "s"});
  ASSERT_TRUE(read) << read.error().text;
  const auto& members = read.value().members;
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members.at("n").kind, JsonKind::Number);
  EXPECT_EQ(members.at("n").text, kOverlong);
  EXPECT_EQ(members.at("m").text, "-" + kOverlong);
  EXPECT_EQ(members.at("s").kind, JsonKind::String);
  EXPECT_EQ(members.at("s").text, "after");

  auto whole = ReadJsonMembers(kOverlong, {});
  ASSERT_TRUE(whole) << whole.error().text;
  EXPECT_EQ(whole.value().document, JsonKind::Number);
}

// Numbers too large for a double, as many as a reply can hold, anywhere
// but in a wanted member: the reading goes on and finds what is wanted.
TEST(JsonMembers, IgnoresNumbersTooLargeForADoubleOutsideTheWantedMembers) {
  std::string five_whole = "{";
  for (int n = 0; n < 5; ++n) five_whole += "\"w" + std::to_string(n) + "\":" + kOverlong + ",";
  std::string array_of_them = "[";
  for (int n = 0; n < 5; ++n) array_of_them += kOverlong + ",-1e400,";
  std::string a_mebibyte = "[";
  while (a_mebibyte.size() < (size_t{1} << 20)) a_mebibyte += "1e400,";
  struct Case {
    std::string json;
    JsonKind document;
    bool has_s;  // holds "s":"after"
  };
  const Case cases[] = {
      {R"({"x":1e400,"s":"after"})", JsonKind::Object, true},
      {five_whole + R"("s":"after"})", JsonKind::Object, true},
      {R"({"x":-1E+400,"y":0.5e310,"z":)" + kOverlong + R"(.5,"s":"after"})", JsonKind::Object, true},
      {R"({"x":[{"n":1e400},[1e400]],"n2":1e999,"s":"after"})", JsonKind::Object, true},
      {R"({"x":1e400,"s":"before","s":"after"})", JsonKind::Object, true},
      {array_of_them + "1]", JsonKind::Array, false},
      {a_mebibyte + "1]", JsonKind::Array, false},
      {R"({"x":)" + a_mebibyte + R"(1],"s":"after"})", JsonKind::Object, true},
      {"1e400", JsonKind::Number, false},
      {"\xef\xbb\xbf {\"x\":\t1e400\n,\"s\":\"after\"}", JsonKind::Object, true},
  };
  for (const auto& c : cases) {
    std::string label = c.json.substr(0, 60);
    auto read = ReadJsonMembers(c.json, {"n", "s"});
    ASSERT_TRUE(read) << label << ": " << read.error().text;
    EXPECT_EQ(read.value().document, c.document) << label;
    const auto& members = read.value().members;
    EXPECT_EQ(members.count("n"), 0u) << label;
    if (c.has_s) {
      ASSERT_EQ(members.count("s"), 1u) << label;
      EXPECT_EQ(members.at("s").text, "after") << label;
    } else {
      EXPECT_TRUE(members.empty()) << label;
    }
  }
}

// A wanted member that holds a number too large for a double which is not
// a whole number ends the reading with the reader's error for it; so does
// malformed JSON behind such numbers, with the error the reader gives for
// the text as sent, which stops at the first of them.
TEST(JsonMembers, RefusesOtherOverflowsAndMalformedJsonWithTheReadersError) {
  const std::string overflow = "[json.exception.out_of_range.406] number overflow parsing ";
  struct Case {
    std::string json;
    std::string error;
  };
  const Case cases[] = {
      {R"({"n":1e400})", overflow + "'1e400'"},
      {R"({"x":1e400,"n":-2.5E+999,"s":"after"})", overflow + "'-2.5E+999'"},
      {R"({"n":1e400,"n":"later"})", overflow + "'1e400'"},
      {R"({"x":1e400,"s":"after",})", overflow + "'1e400'"},
      {"{\"x\":\n" + kOverlong + "\n,\"y\":1e400 x}", overflow + "'" + kOverlong + "'"},
      {R"({"x":1e400 1})", overflow + "'1e400'"},
      {R"({"x":01e400})",
       "[json.exception.parse_error.101] parse error at line 1, column 11: syntax error while parsing "
       "object - unexpected number literal; expected '}'"},
      {R"({"x":"\u0000,1e400})",
       "[json.exception.parse_error.101] parse error at line 1, column 20: syntax error while parsing "
       "value - invalid string: missing closing quote; last read: '\"\\u0000,1e400}'"},
  };
  for (const auto& c : cases) {
    auto read = ReadJsonMembers(c.json, {"n", "s"});
    ASSERT_FALSE(read) << c.json.substr(0, 60);
    EXPECT_EQ(read.error().text, c.error) << c.json.substr(0, 60);
  }
}

}  // namespace
}  // namespace oauth::exchange
