#include "token/token_fetcher.h"

#include "console/logger.h"
#include "oauth/browser_authorization.h"
#include "token/check.h"

namespace token {

std::vector<std::string> SplitScopes(const std::string& scopes) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t comma = scopes.find(',', start);
    pieces.push_back(scopes.substr(start, comma - start));
    if (comma == std::string::npos) return pieces;
    start = comma + 1;
  }
}

OauthTokenFetcher OauthTokenFetcher::Ingest(const Configuration& c) const {
  OauthTokenFetcher fetcher;
  fetcher.cfg = std::make_shared<oauth::OAuthSettings>();
  fetcher.cfg->ClientID = c.ClientID;
  fetcher.cfg->ClientSecret = c.ClientSecret;
  fetcher.cfg->Scopes = SplitScopes(c.Scopes);
  fetcher.cfg->AuthURL = c.AuthURL;
  fetcher.cfg->TokenURL = c.TokenURL;
  return fetcher;
}

std::string OauthTokenFetcher::FetchSecret() const { return cfg ? cfg->ClientSecret : ""; }

std::string OauthTokenFetcher::FetchToken() const {
  auto token = oauth::RunBrowserAuthorization(cfg, {});
  if (!token) Check(token.error());
  if (token.value().RefreshToken.empty()) {
    // Google sends none when this client already has offline access; such a key cannot work.
    console::Log().Line(
        "Warning: the token endpoint sent no refresh token. Remove this app's access in your Google "
        "account (Security, Third-party apps with account access) and run again to get one.");
  }
  return token.value().RefreshToken;
}

}  // namespace token
