#include "oauth/token_reply.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>

#include "oauth/form_encoding.h"
#include "oauth/media_type.h"

namespace oauth {
namespace {

using console::Error;
using console::Result;
using Clock = std::chrono::system_clock;

constexpr std::int64_t kMaxExpiresIn = 2147483647;

std::optional<Clock::time_point> ExpiryAfter(Clock::time_point now, std::int64_t seconds) {
  if (seconds == 0) return std::nullopt;
  return now + std::chrono::seconds(std::min(seconds, kMaxExpiresIn));
}

std::optional<std::int64_t> WholeNumber(std::string_view text) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Result<OAuthToken> FromForm(const std::string& body, Clock::time_point now) {
  auto form = DecodeForm(body);
  if (!form) return form.error();
  auto first = [&](const char* name) -> std::string {
    auto it = form.value().find(name);
    return it == form.value().end() || it->second.empty() ? "" : it->second.front();
  };
  OAuthToken token;
  token.AccessToken = first("access_token");
  token.TokenType = first("token_type");
  token.RefreshToken = first("refresh_token");
  if (auto seconds = WholeNumber(first("expires_in"))) token.Expiry = ExpiryAfter(now, *seconds);
  return token;
}

Result<OAuthToken> FromJson(const std::string& body, Clock::time_point now) {
  nlohmann::json reply;
  try {
    reply = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return Error{e.what()};
  }
  if (!reply.is_object()) {
    return Error{std::string("json: cannot unmarshal ") + reply.type_name() + " into a token reply"};
  }
  OAuthToken token;
  for (auto [name, field] : {std::pair{"access_token", &token.AccessToken},
                             std::pair{"token_type", &token.TokenType},
                             std::pair{"refresh_token", &token.RefreshToken}}) {
    auto it = reply.find(name);
    if (it == reply.end() || it->is_null()) continue;
    if (!it->is_string()) {
      return Error{std::string("json: cannot unmarshal ") + it->type_name() + " into " + name +
                   " of type string"};
    }
    *field = it->get<std::string>();
  }
  auto expires = reply.find("expires_in");
  if (expires != reply.end() && !expires->is_null()) {
    std::optional<std::int64_t> seconds;
    if (expires->is_number_integer() && expires->is_number_unsigned()) {
      auto value = expires->get<std::uint64_t>();
      if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        seconds = static_cast<std::int64_t>(value);
      }
    } else if (expires->is_number_integer()) {
      seconds = expires->get<std::int64_t>();
    } else if (expires->is_string()) {
      seconds = WholeNumber(expires->get<std::string>());
    }
    if (!seconds) {
      return Error{"json: expires_in " + expires->dump() + " is not a whole number of seconds"};
    }
    token.Expiry = ExpiryAfter(now, *seconds);
  }
  return token;
}

}  // namespace

Result<OAuthToken> ReadTokenReply(const HttpReply& reply, Clock::time_point now) {
  if (reply.body_error) return Error{"oauth2: cannot fetch token: " + *reply.body_error};
  if (reply.status < 200 || reply.status > 299) {
    return Error{"oauth2: cannot fetch token: " + reply.status_text + "\nResponse: " + reply.body};
  }
  std::string media = MediaType(reply.content_type.value_or(""));
  auto token = media == "application/x-www-form-urlencoded" || media == "text/plain"
                   ? FromForm(reply.body, now)
                   : FromJson(reply.body, now);
  if (token && token.value().AccessToken.empty()) {
    return Error{"oauth2: server response missing access_token"};
  }
  return token;
}

}  // namespace oauth
