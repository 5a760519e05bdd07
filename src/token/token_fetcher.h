#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "oauth/oauth_settings.h"
#include "token/configuration.h"

namespace token {

// The key generator's view of the authorization side.
class TokenFetcher {
 public:
  virtual ~TokenFetcher() = default;
  virtual std::string FetchSecret() const = 0;
  // Returns only with a refresh token: a failed authorization, or one that
  // gave none, ends the process.
  virtual std::string FetchToken() const = 0;
};

// "a,b" gives {"a", "b"}: every comma splits, nothing is trimmed, empty
// pieces stay, and an empty text is one empty scope.
std::vector<std::string> SplitScopes(const std::string& scopes);

// The requested scopes that a token reply's "scope" (names separated by
// spaces) leaves out, in the order requested, each once. The requested
// entries go out joined by spaces, so they are split at spaces as well.
std::vector<std::string> MissingScopes(const std::vector<std::string>& requested, std::string_view granted);

// Gets the refresh token through the browser authorization. Copies share
// one OAuthSettings record, into which the authorization writes.
class OauthTokenFetcher : public TokenFetcher {
 public:
  // A new fetcher with new settings made from the configuration.
  OauthTokenFetcher Ingest(const Configuration& c) const;
  std::string FetchSecret() const override;
  // Runs the browser authorization. A reply without a refresh token ends
  // the run with status 1; one that grants fewer scopes than asked for gets
  // a warning line.
  std::string FetchToken() const override;

 private:
  std::shared_ptr<oauth::OAuthSettings> cfg;
};

}  // namespace token
