#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace oauth {

// The OAuth 2.0 client settings of a run.
struct OAuthSettings {
  std::string ClientID;
  std::string ClientSecret;
  std::vector<std::string> Scopes;
  std::string AuthURL;
  std::string TokenURL;
  std::string RedirectURL;  // set by the browser authorization
};

// What a successful code exchange gives.
struct OAuthToken {
  std::string AccessToken;
  std::string TokenType;
  std::string RefreshToken;
  std::optional<std::chrono::system_clock::time_point> Expiry;
  // The reply's "scope": the scopes granted, separated by spaces; none when
  // the reply does not name them.
  std::optional<std::string> Scope;
};

}  // namespace oauth
