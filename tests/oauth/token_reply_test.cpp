#include "oauth/token_reply.h"

#include <gtest/gtest.h>

namespace oauth {
namespace {

using namespace std::chrono_literals;
const auto kNow = std::chrono::system_clock::time_point(1700000000s);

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
  for (const char* type : {"text/plain", "application/x-www-form-urlencoded; charset=utf-8",
                           " Text/Plain ;q=1"}) {
    auto token = ReadTokenReply(Reply("access_token=at&token_type=bearer", type), kNow);
    ASSERT_TRUE(token) << type << ": " << token.error().text;
    EXPECT_EQ(token.value().AccessToken, "at");
    EXPECT_EQ(token.value().TokenType, "bearer");
    EXPECT_EQ(token.value().RefreshToken, "");
    EXPECT_FALSE(token.value().Expiry);
  }
  auto with_expiry = ReadTokenReply(
      Reply("access_token=at&refresh_token=r%2B1&expires_in=60&expires_in=5", "text/plain"), kNow);
  ASSERT_TRUE(with_expiry);
  EXPECT_EQ(with_expiry.value().RefreshToken, "r+1");
  EXPECT_EQ(with_expiry.value().Expiry, kNow + 60s);
  auto odd_expiry = ReadTokenReply(Reply("access_token=at&expires_in=soon", "text/plain"), kNow);
  ASSERT_TRUE(odd_expiry);
  EXPECT_FALSE(odd_expiry.value().Expiry);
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
}

TEST(TokenReply, JsonExpiresInRules) {
  struct Case {
    std::string expires_in;
    std::optional<std::chrono::seconds> after;  // nullopt: no expiry
    bool ok = true;
  };
  const Case cases[] = {
      {"3599", 3599s},
      {"\"3599\"", 3599s},
      {"0", std::nullopt},
      {"null", std::nullopt},
      {"4000000000", 2147483647s},
      {"1.5", std::nullopt, false},
      {"\"1.5\"", std::nullopt, false},
      {"\"soon\"", std::nullopt, false},
      {"true", std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto token = ReadTokenReply(Reply(R"({"access_token":"at","expires_in":)" + c.expires_in + "}"), kNow);
    ASSERT_EQ(bool(token), c.ok) << c.expires_in;
    if (!c.ok) continue;
    if (c.after) {
      EXPECT_EQ(token.value().Expiry, kNow + *c.after) << c.expires_in;
    } else {
      EXPECT_FALSE(token.value().Expiry) << c.expires_in;
    }
  }
}

TEST(TokenReply, ReportsUnusableReplies) {
  struct Case {
    HttpReply reply;
    std::string error_start;
  };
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
      {Reply("<html>"), "[json.exception.parse_error"},
  };
  for (const auto& c : cases) {
    auto token = ReadTokenReply(c.reply, kNow);
    ASSERT_FALSE(token) << c.error_start;
    EXPECT_TRUE(token.error().text.starts_with(c.error_start)) << token.error().text;
  }
}

}  // namespace
}  // namespace oauth
