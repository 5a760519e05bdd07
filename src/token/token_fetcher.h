#pragma once

#include <memory>
#include <string>
#include <vector>

#include "oauth/oauth_settings.h"
#include "token/configuration.h"

namespace token {

// The key generator's view of the authorization side.
class TokenFetcher {
 public:
  virtual ~TokenFetcher() = default;
  virtual std::string FetchSecret() const = 0;
  // Returns only with a token: a failed authorization ends the process.
  virtual std::string FetchToken() const = 0;
};

// "a,b" gives {"a", "b"}: every comma splits, nothing is trimmed, empty
// pieces stay, and an empty text is one empty scope.
std::vector<std::string> SplitScopes(const std::string& scopes);

// Gets the refresh token through the browser authorization. Copies share
// one OAuthSettings record, into which the authorization writes.
class OauthTokenFetcher : public TokenFetcher {
 public:
  // A new fetcher with new settings made from the configuration.
  OauthTokenFetcher Ingest(const Configuration& c) const;
  std::string FetchSecret() const override;
  std::string FetchToken() const override;

 private:
  std::shared_ptr<oauth::OAuthSettings> cfg;
};

}  // namespace token
