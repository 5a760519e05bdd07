#include "oauth/exchange/token_reply.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "oauth/exchange/json_members.h"
#include "oauth/form_encoding.h"
#include "oauth/media_type.h"

namespace oauth::exchange {
namespace {

using base::Error;
using base::Result;
using Clock = std::chrono::system_clock;

// Seconds beyond this count as this many, either way, so that no reply can
// push the expiry past what the clock holds.
constexpr std::int64_t kMaxExpiresIn = 2147483647;

// A decimal integer, "-" allowed, of any length, limited to
// ±kMaxExpiresIn; none for any other text.
std::optional<std::int64_t> WholeSeconds(std::string_view text) {
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));
  std::int64_t magnitude = kMaxExpiresIn;
  if (text.size() <= 10) {  // more digits are more than the limit anyway
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    magnitude = std::min(value, kMaxExpiresIn);
  }
  return negative ? -magnitude : magnitude;
}

std::optional<Clock::time_point> ExpiryAfter(Clock::time_point now, std::int64_t seconds) {
  if (seconds == 0) return std::nullopt;
  return now + std::chrono::seconds(seconds);
}

// A pair with a bad escape counts as absent, as in a request.
OAuthToken FromForm(const std::string& body, Clock::time_point now) {
  auto first = [&](std::string_view name) { return FirstFormValue(body, name).value_or(""); };
  OAuthToken token;
  token.AccessToken = first("access_token");
  token.TokenType = first("token_type");
  token.RefreshToken = first("refresh_token");
  token.Scope = FirstFormValue(body, "scope");
  if (auto seconds = WholeSeconds(first("expires_in"))) token.Expiry = ExpiryAfter(now, *seconds);
  return token;
}

Result<OAuthToken> FromJson(const std::string& body, Clock::time_point now) {
  auto read = ReadJsonMembers(body, {"access_token", "token_type", "refresh_token", "expires_in", "scope"});
  if (!read) return read.error();
  const JsonMembers& reply = read.value();
  if (reply.document != JsonKind::Object) {
    return Error{std::string("json: cannot unmarshal ") + JsonKindName(reply.document) +
                 " into a token reply"};
  }
  auto member = [&](const std::string& name) -> const JsonValue* {
    auto it = reply.members.find(name);
    return it == reply.members.end() || it->second.kind == JsonKind::Null ? nullptr : &it->second;
  };
  OAuthToken token;
  std::string scope;
  for (auto [name, field] :
       {std::pair{"access_token", &token.AccessToken}, std::pair{"token_type", &token.TokenType},
        std::pair{"refresh_token", &token.RefreshToken}, std::pair{"scope", &scope}}) {
    const JsonValue* value = member(name);
    if (!value) continue;
    if (value->kind != JsonKind::String) {
      return Error{std::string("json: cannot unmarshal ") + JsonKindName(value->kind) + " into " + name +
                   " of type string"};
    }
    *field = value->text;
  }
  if (member("scope")) token.Scope = scope;
  if (const JsonValue* expires = member("expires_in")) {
    std::optional<std::int64_t> seconds;
    if (expires->kind == JsonKind::Number || expires->kind == JsonKind::String) {
      seconds = WholeSeconds(expires->text);
    }
    if (!seconds) {
      // A number or a string as sent; any other value by its kind alone.
      std::string shown = expires->kind == JsonKind::Number   ? expires->text
                          : expires->kind == JsonKind::String ? "\"" + expires->text + "\""
                                                              : JsonKindName(expires->kind);
      return Error{"json: expires_in " + shown + " is not a whole number of seconds"};
    }
    token.Expiry = ExpiryAfter(now, *seconds);
  }
  return token;
}

// A token is printable ASCII (RFC 6749's VSCHAR); anything else would reach
// the key file and the console as it came.
base::MaybeError CheckTokenSyntax(const char* name, std::string_view token) {
  auto outside = std::find_if(token.begin(), token.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte > 0x7E;
  });
  if (outside == token.end()) return std::nullopt;
  char byte[5];
  std::snprintf(byte, sizeof byte, "0x%02x", static_cast<unsigned char>(*outside));
  return Error{std::string("oauth2: server response ") + name + " holds the byte " + byte +
               ", outside the printable ASCII that a token may hold"};
}

}  // namespace

Result<OAuthToken> ReadTokenReply(const HttpReply& reply, Clock::time_point now) {
  if (reply.body_error) return Error{"oauth2: cannot fetch token: " + *reply.body_error};
  if (reply.status < 200 || reply.status > 299) {
    return Error{"oauth2: cannot fetch token: " + reply.status_text + "\nResponse: " + reply.body};
  }
  std::string media = MediaType(reply.content_type.value_or(""));
  auto token = media == "application/x-www-form-urlencoded" || media == "text/plain"
                   ? Result<OAuthToken>(FromForm(reply.body, now))
                   : FromJson(reply.body, now);
  if (!token) return token;
  if (token.value().AccessToken.empty()) return Error{"oauth2: server response missing access_token"};
  if (auto error = CheckTokenSyntax("access_token", token.value().AccessToken)) return *error;
  if (auto error = CheckTokenSyntax("refresh_token", token.value().RefreshToken)) return *error;
  return token;
}

}  // namespace oauth::exchange
