#include "token/token_fetcher.h"

#include <algorithm>

#include "console/escape.h"
#include "console/logger.h"
#include "oauth/flow/browser_authorization.h"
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

std::vector<std::string> MissingScopes(const std::vector<std::string>& requested, std::string_view granted) {
  auto names = [](std::string_view text) {
    std::vector<std::string> found;
    for (size_t start = 0; start <= text.size();) {
      size_t space = std::min(text.find(' ', start), text.size());
      if (space > start) found.emplace_back(text.substr(start, space - start));
      start = space + 1;
    }
    return found;
  };
  std::vector<std::string> given = names(granted);
  std::vector<std::string> missing;
  for (const auto& entry : requested) {
    for (auto& name : names(entry)) {
      if (std::find(given.begin(), given.end(), name) == given.end() &&
          std::find(missing.begin(), missing.end(), name) == missing.end()) {
        missing.push_back(std::move(name));
      }
    }
  }
  return missing;
}

std::string OauthTokenFetcher::FetchToken() const {
  auto token = oauth::flow::RunBrowserAuthorization(cfg, {});
  if (!token) Check(token.error());
  const oauth::OAuthToken& reply = token.value();
  if (reply.RefreshToken.empty()) {
    // A key without one cannot work: better no key than one written over a
    // working key file.
    Check(base::Error{
        "the token endpoint sent no refresh token, so no key was made and the key file was left as it "
        "was; remove this app's access in your Google account (Security, Third-party apps with account "
        "access) and run again"});
  }
  if (reply.Scope) {
    // The person may untick a scope on the consent screen; the key then
    // works for the rest only.
    auto missing = MissingScopes(cfg->Scopes, *reply.Scope);
    if (!missing.empty()) {
      std::string names = missing.front();
      for (size_t i = 1; i < missing.size(); ++i) names += " " + missing[i];
      console::Log().Line(
          "Warning: these requested scopes were not granted: " + console::EscapeControlBytes(names) +
          ". The key works without them; to include them, run again and allow all the "
          "access asked for on the consent screen.");
    }
  }
  return reply.RefreshToken;
}

}  // namespace token
