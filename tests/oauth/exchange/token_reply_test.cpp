/*
 * Feeds hand-built HTTP replies and a fixed clock to ReadTokenReply and checks the token or the
 * error text that comes back. The media type picks the parser: two form types are read as
 * name=value pairs, and JSON is read otherwise, also when no type is given. Both parsers share the
 * rules for expiry limits and for the bytes a token may hold, but differ on a malformed
 * expires_in, which a form ignores and JSON reports. Several cases use huge numbers or very deep
 * nesting to show that members nobody reads cannot spoil a good reply.
 */
#include "oauth/exchange/token_reply.h"

#include <gtest/gtest.h>

namespace oauth::exchange {
namespace {

using namespace std::chrono_literals;
// A fixed time makes expiries exact: expires_in=60 must give 1700000060 seconds after the epoch,
// however long the test takes.
const auto kNow = std::chrono::system_clock::time_point(1700000000s);

// With the defaults this is a successful JSON reply, so a case names only what differs. A
// content_type of nullopt stands for a reply that has no such header, which is not the same as an
// empty one.
HttpReply Reply(std::string body, std::optional<std::string> content_type = "application/json",
                unsigned status = 200, std::string status_text = "200 OK") {
  HttpReply reply;
  reply.status = status;
  reply.status_text = std::move(status_text);
  reply.content_type = std::move(content_type);
  reply.body = std::move(body);
  return reply;
}

TEST(TokenReply, ReadsAFormWhenTheMediaTypeSaysSo) {
  // The media type is compared without regard to case, surrounding blanks or parameters, so "
  // Text/Plain ;q=1" still selects the form parser.
  for (const char* type :
       {"text/plain", "application/x-www-form-urlencoded; charset=utf-8", " Text/Plain ;q=1"}) {
    auto token = ReadTokenReply(Reply("access_token=at&token_type=bearer", type), kNow);
    ASSERT_TRUE(token) << type << ": " << token.error().text;
    EXPECT_EQ(token.value().AccessToken, "at");
    EXPECT_EQ(token.value().TokenType, "bearer");
    EXPECT_EQ(token.value().RefreshToken, "");
    // Members that are not in the reply stay nullopt here, while a missing refresh token above is
    // an empty string.
    EXPECT_FALSE(token.value().Expiry);
    EXPECT_FALSE(token.value().Scope);
  }
  // The first pair of a repeated name counts, so the expiry is 60 seconds and not 5. "%2B" decodes
  // to a plus sign, whereas a bare plus would become a space.
  auto with_expiry = ReadTokenReply(
      Reply("access_token=at&refresh_token=r%2B1&expires_in=60&expires_in=5", "text/plain"), kNow);
  ASSERT_TRUE(with_expiry);
  EXPECT_EQ(with_expiry.value().RefreshToken, "r+1");
  EXPECT_EQ(with_expiry.value().Expiry, kNow + 60s);
  auto with_scope = ReadTokenReply(Reply("access_token=at&scope=a+b%2Fc&scope=d", "text/plain"), kNow);
  ASSERT_TRUE(with_scope);
  EXPECT_EQ(with_scope.value().Scope, "a b/c");
  // A scope that is present but empty must stay distinct from one that is absent: the optional
  // holds "" here, and nullopt would fail the comparison.
  auto empty_scope = ReadTokenReply(Reply("access_token=at&scope=", "text/plain"), kNow);
  ASSERT_TRUE(empty_scope);
  EXPECT_EQ(empty_scope.value().Scope, "");
  // An expires_in that is no number does not fail a form reply; the token just has no expiry. The
  // same word in JSON is an error.
  auto odd_expiry = ReadTokenReply(Reply("access_token=at&expires_in=soon", "text/plain"), kNow);
  ASSERT_TRUE(odd_expiry);
  EXPECT_FALSE(odd_expiry.value().Expiry);
  // Characters that a strict encoder would have escaped, such as "|", "{" and a plain space, are
  // taken as they are, next to the decoded "%20".
  auto raw_bytes = ReadTokenReply(
      Reply("access_token=a|b&refresh_token=%20r{1}|x~&token_type=Bearer token", "text/plain"), kNow);
  ASSERT_TRUE(raw_bytes) << raw_bytes.error().text;
  EXPECT_EQ(raw_bytes.value().AccessToken, "a|b");
  EXPECT_EQ(raw_bytes.value().RefreshToken, " r{1}|x~");
  EXPECT_EQ(raw_bytes.value().TokenType, "Bearer token");
  // A bad escape costs its own pair only.
  auto bad_escapes = ReadTokenReply(
      Reply("access_token=%zz&access_token=at&junk=%&token_type=Bearer&refresh_token=r%2", "text/plain"),
      kNow);
  ASSERT_TRUE(bad_escapes) << bad_escapes.error().text;
  // The broken first access_token pair is dropped before the first-pair rule applies, so the
  // second pair supplies "at". The cut-off "r%2" likewise leaves no refresh token, not a shortened
  // one.
  EXPECT_EQ(bad_escapes.value().AccessToken, "at");
  EXPECT_EQ(bad_escapes.value().TokenType, "Bearer");
  EXPECT_EQ(bad_escapes.value().RefreshToken, "");
}

TEST(TokenReply, FormExpiresInRules) {
  struct Case {
    std::string expires_in;
    std::optional<std::chrono::seconds> after;  // nullopt: no expiry
  };
  // Values are clamped to 2147483647 seconds either way: 2147483648 loses one, and
  // 18446744073709551616, which is 2 to the 64th, must not wrap round to 0 and read as no expiry.
  // Zero means no expiry, while a negative value gives a time before kNow. Fractions and exponents
  // are ignored.
  const Case cases[] = {
      {"60", 60s},
      {"-60", -60s},
      {"0", std::nullopt},
      {"2147483648", 2147483647s},
      {"18446744073709551616", 2147483647s},
      {std::string(400, '9'), 2147483647s},
      {"-99999999999999999999", -2147483647s},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto token = ReadTokenReply(Reply("access_token=at&expires_in=" + c.expires_in, "text/plain"), kNow);
    ASSERT_TRUE(token) << c.expires_in << ": " << token.error().text;
    if (c.after) {
      EXPECT_EQ(token.value().Expiry, kNow + *c.after) << c.expires_in;
    } else {
      EXPECT_FALSE(token.value().Expiry) << c.expires_in;
    }
  }
}

TEST(TokenReply, ReadsJsonOtherwise) {
  auto token = ReadTokenReply(
      Reply(R"({"access_token":"at","token_type":"Bearer","refresh_token":"1//r","extra":[1]})",
            std::nullopt),
      kNow);
  ASSERT_TRUE(token);
  EXPECT_EQ(token.value().AccessToken, "at");
  EXPECT_EQ(token.value().TokenType, "Bearer");
  EXPECT_EQ(token.value().RefreshToken, "1//r");
  EXPECT_FALSE(token.value().Scope);
  // JSON null counts as an absent scope, but an empty string is kept as a scope that was given.
  for (auto [scope, read] : {std::pair<std::string, std::optional<std::string>>{R"("a b")", "a b"},
                             {R"("")", ""},
                             {"null", std::nullopt}}) {
    auto scoped = ReadTokenReply(Reply(R"({"access_token":"at","scope":)" + scope + "}"), kNow);
    ASSERT_TRUE(scoped) << scope;
    EXPECT_EQ(scoped.value().Scope, read) << scope;
  }
}

// Arrays nested `depth` deep around a number.
std::string Nested(size_t depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

TEST(TokenReply, SkipsDeeplyNestedMembersItDoesNotRead) {
  // A parser that called itself once per level could run out of stack at 100,000 levels. The
  // token_type behind the nested member shows that reading goes on correctly after it.
  auto token = ReadTokenReply(
      Reply(R"({"access_token":"at","extra":)" + Nested(100000) + R"(,"token_type":"Bearer"})"), kNow);
  ASSERT_TRUE(token) << token.error().text;
  EXPECT_EQ(token.value().AccessToken, "at");
  EXPECT_EQ(token.value().TokenType, "Bearer");
}

// The reply's other members may hold numbers too large for a double, as
// many as fit in a reply.
TEST(TokenReply, IgnoresNumbersTooLargeForADoubleInMembersItDoesNotRead) {
  // In most bodies the tokens stand behind the oversized numbers, so a reader that gave up at the
  // first overflow would miss them.
  const std::string tokens = R"("access_token":"at","refresh_token":"1//r")";
  const std::string overlong(400, '9');
  std::string five_whole;
  for (int n = 0; n < 5; ++n) five_whole += "\"n" + std::to_string(n) + "\":" + overlong + ",";
  // Each member adds 10 bytes, so the loop stops at most 91 bytes short of kMaxReplyBody at the
  // latest step. The 42 bytes of tokens and two braces then still fit under the limit.
  std::string only_numbers;  // a reply of nothing else up to its last bytes
  while (only_numbers.size() < kMaxReplyBody - 100) only_numbers += "\"x\":1e400,";
  const std::string bodies[] = {
      R"({"x":1e400,)" + tokens + "}",
      "{" + five_whole + tokens + "}",
      "{" + tokens + R"(,"extra":{"n":-1E+999,"m":[)" + overlong + "]}}",
      "{" + only_numbers + tokens + "}",
  };
  for (const std::string& body : bodies) {
    auto token = ReadTokenReply(Reply(body), kNow);
    ASSERT_TRUE(token) << body.substr(0, 60) << ": " << token.error().text;
    EXPECT_EQ(token.value().AccessToken, "at");
    EXPECT_EQ(token.value().RefreshToken, "1//r");
  }
}

TEST(TokenReply, JsonExpiresInRules) {
  struct Case {
    std::string expires_in;
    std::optional<std::chrono::seconds> after;  // nullopt: no expiry
    std::string error;  // empty: no error
  };
  const std::string kNotWhole = " is not a whole number of seconds";
  // Digits alone are clamped however many there are, so 400 nines give 2147483647 seconds. A
  // fraction or exponent is refused even when its value is whole, as with 1.0 and 1e3, and the
  // error quotes the number as it was written. One too large for a double, such as 1e400, gets the
  // JSON library's overflow error instead. A quoted number follows the same rules, and an
  // overflowing "x" behind a good expires_in does no harm.
  const Case cases[] = {
      {"3599", 3599s},
      {"\"3599\"", 3599s},
      {"0", std::nullopt},
      {"null", std::nullopt},
      {"4000000000", 2147483647s},
      {"-5", -5s},
      {"9223372036854775807", 2147483647s},
      {"9223372036854775808", 2147483647s},
      {"18446744073709551616", 2147483647s},
      {"123456789012345678901234567890", 2147483647s},
      {std::string(400, '9'), 2147483647s},
      {"-9223372036854775809", -2147483647s},
      {"-" + std::string(400, '9'), -2147483647s},
      {"-" + std::string(400, '9') + ",\"x\":1e400", -2147483647s},
      {"\"18446744073709551616\"", 2147483647s},
      {"\"-123456789012345678901234567890\"", -2147483647s},
      {"1.5", std::nullopt, "json: expires_in 1.5" + kNotWhole},
      {"1.0", std::nullopt, "json: expires_in 1.0" + kNotWhole},
      {"1e3", std::nullopt, "json: expires_in 1e3" + kNotWhole},
      {"1e400", std::nullopt, "[json.exception.out_of_range.406] number overflow parsing '1e400'"},
      {std::string(400, '9') + ".5", std::nullopt,
       "[json.exception.out_of_range.406] number overflow parsing '" + std::string(400, '9') + ".5'"},
      {"18446744073709551616.5", std::nullopt, "json: expires_in 18446744073709551616.5" + kNotWhole},
      {"\"1.5\"", std::nullopt, "json: expires_in \"1.5\"" + kNotWhole},
      {"\"soon\"", std::nullopt, "json: expires_in \"soon\"" + kNotWhole},
      {"true", std::nullopt, "json: expires_in boolean" + kNotWhole},
      {"{\"seconds\":1}", std::nullopt, "json: expires_in object" + kNotWhole},
      {Nested(100000), std::nullopt, "json: expires_in array" + kNotWhole},
  };
  for (const auto& c : cases) {
    auto token = ReadTokenReply(Reply(R"({"access_token":"at","expires_in":)" + c.expires_in + "}"), kNow);
    // Some values run to hundreds or even 200,001 characters, so failure messages show only the
    // first 40.
    std::string label = c.expires_in.substr(0, 40);
    if (!c.error.empty()) {
      ASSERT_FALSE(token) << label;
      EXPECT_EQ(token.error().text, c.error);
      // A refused reply has no token, so the expiry checks below must not be reached.
      continue;
    }
    ASSERT_TRUE(token) << label << ": " << token.error().text;
    if (c.after) {
      EXPECT_EQ(token.value().Expiry, kNow + *c.after) << label;
    } else {
      EXPECT_FALSE(token.value().Expiry) << label;
    }
  }
}

TEST(TokenReply, ReportsUnusableReplies) {
  struct Case {
    HttpReply reply;
    std::string error_start;
  };
  // The status is 200, yet the recorded read error must win: a body that was cut short is not
  // parsed.
  HttpReply unreadable = Reply("partial");
  unreadable.body_error = "read body: connection reset by peer";
  const Case cases[] = {
      {Reply(R"({"error":"invalid_grant"})", "application/json", 400, "400 Bad Request"),
       "oauth2: cannot fetch token: 400 Bad Request\nResponse: {\"error\":\"invalid_grant\"}"},
      {Reply("", "text/html", 302, "302 Found"), "oauth2: cannot fetch token: 302 Found\nResponse: "},
      {unreadable, "oauth2: cannot fetch token: read body: connection reset by peer"},
      {Reply(R"({"token_type":"Bearer"})"), "oauth2: server response missing access_token"},
      {Reply("token_type=Bearer", "text/plain"), "oauth2: server response missing access_token"},
      {Reply(R"({"access_token":7})"), "json: cannot unmarshal number into access_token of type string"},
      {Reply("[1]"), "json: cannot unmarshal array"},
      {Reply(R"({"access_token":1e400,"x":1e400})"),
       "[json.exception.out_of_range.406] number overflow parsing '1e400'"},
      {Reply("<html>"), "[json.exception.parse_error"},
      {Reply(R"({"access_token":""})", "text/plain"), "oauth2: server response missing access_token"},
      {Reply(R"({"access_token":)" + std::string(100000, '[') + std::string(100000, ']') + "}"),
       "json: cannot unmarshal array into access_token of type string"},
      {Reply(Nested(100000)), "json: cannot unmarshal array into a token reply"},
      {Reply(std::string(100000, '[')), "[json.exception.parse_error"},
      {Reply("\x1b[2J\x1b[31mfailed\r\n\tat\x7f\xff\xc2\x85 \xc2\xa0\rdone\n", "text/html", 500,
             "500 Internal Server Error"),
       "oauth2: cannot fetch token: 500 Internal Server Error\nResponse: "
       "\x1b[2J\x1b[31mfailed\r\n\tat\x7f\xff\xc2\x85 \xc2\xa0\rdone\n"},
      {Reply("access_token=%\x1b[", "text/plain"), "oauth2: server response missing access_token"},
      {Reply(R"({"access_token":"at","scope":["a"]})"),
       "json: cannot unmarshal array into scope of type string"},
      // A token is printable ASCII: terminal controls, line ends and other
      // bytes make the reply unusable.
      {Reply(
           R"({"access_token":"at","refresh_token":"1//r\u001b]0;T\u0007\u001b[2J\u001b]52;c;ZXZpbA==\u0007"})"),
       "oauth2: server response refresh_token holds the byte 0x1b, outside the printable ASCII that a token "
       "may "
       "hold"},
      {Reply("access_token=at&refresh_token=r%0A", "text/plain"),
       "oauth2: server response refresh_token holds the byte 0x0a, outside"},
      {Reply(R"({"access_token":"at","refresh_token":"caf\u00e9"})"),
       "oauth2: server response refresh_token holds the byte 0xc3, outside"},
      {Reply("access_token=a%7Fb&refresh_token=r", "text/plain"),
       "oauth2: server response access_token holds the byte 0x7f, outside"},
      {Reply(R"({"access_token":"a\tb","refresh_token":"r"})"),
       "oauth2: server response access_token holds the byte 0x09, outside"},
  };
  for (const auto& c : cases) {
    auto token = ReadTokenReply(c.reply, kNow);
    ASSERT_FALSE(token) << c.error_start;
    // Only the start is compared, because the rest of a parse error is the JSON library's own
    // wording.
    EXPECT_TRUE(token.error().text.starts_with(c.error_start)) << token.error().text;
  }
}

}  // namespace
}  // namespace oauth::exchange
