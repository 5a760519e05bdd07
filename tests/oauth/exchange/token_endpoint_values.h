#pragma once

// What the exchange tests send to a loopback token endpoint and have it
// answer.

#include <string>

#include "oauth/exchange/code_exchange.h"
#include "support/loopback_server.h"

namespace oauth::exchange {

// Client settings for the endpoint at `token_url`, with credentials that
// form encoding changes ("id%3A1", "se+cret").
inline OAuthSettings SettingsFor(const std::string& token_url) {
  OAuthSettings settings;
  settings.ClientID = "id:1";
  settings.ClientSecret = "se cret";
  settings.TokenURL = token_url;
  settings.RedirectURL = "http://127.0.0.1:14565/oauth/callback";
  return settings;
}

// A token reply: access token "at" and the refresh token.
inline testing_support::CannedReply JsonToken(const std::string& refresh = "rt") {
  return {200,
          {{"Content-Type", "application/json"}},
          R"({"access_token":"at","token_type":"Bearer","refresh_token":")" + refresh + R"("})"};
}

}  // namespace oauth::exchange
