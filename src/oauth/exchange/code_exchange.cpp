#include "oauth/exchange/code_exchange.h"

#include <exception>
#include <map>
#include <mutex>

#include "oauth/exchange/base64.h"
#include "oauth/exchange/token_reply.h"
#include "oauth/form_encoding.h"

namespace oauth::exchange {
namespace {

enum class AuthStyle { Header, Body };

// Which client-authentication style each token endpoint accepted.
class AuthStyleMemory {
 public:
  std::optional<AuthStyle> Find(const std::string& token_url) {
    std::lock_guard lock(mutex_);
    auto it = styles_.find(token_url);
    if (it == styles_.end()) return std::nullopt;
    return it->second;
  }
  void Remember(const std::string& token_url, AuthStyle style) {
    std::lock_guard lock(mutex_);
    styles_[token_url] = style;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, AuthStyle> styles_;
};

AuthStyleMemory& Memory() {
  static AuthStyleMemory* memory = new AuthStyleMemory;  // threads may use it until exit
  return *memory;
}

base::Result<OAuthToken> Attempt(const OAuthSettings& settings, const ExchangeClient& client,
                                 FormParameters parameters, AuthStyle style) {
  HttpHeaders headers{{"Content-Type", "application/x-www-form-urlencoded"}};
  if (style == AuthStyle::Body) {
    if (!settings.ClientID.empty()) parameters["client_id"] = {settings.ClientID};
    if (!settings.ClientSecret.empty()) parameters["client_secret"] = {settings.ClientSecret};
  } else {
    // Credentials are form-encoded before Basic encoding, as OAuth 2.0 asks.
    std::string credentials =
        EncodeFormComponent(settings.ClientID) + ":" + EncodeFormComponent(settings.ClientSecret);
    headers.emplace_back("Authorization", "Basic " + EncodeBase64(credentials));
  }
  auto reply = client.Post(settings.TokenURL, headers, EncodeForm(parameters));
  if (!reply) return reply.error();
  return ReadTokenReply(reply.value(), std::chrono::system_clock::now());
}

// An attempt that cannot even be made (memory ran out, say) fails like any
// other, so that the probe goes on and the caller gets an error value.
base::Result<OAuthToken> GuardedAttempt(const OAuthSettings& settings, const ExchangeClient& client,
                                        const FormParameters& parameters, AuthStyle style) {
  try {
    return Attempt(settings, client, parameters, style);
  } catch (const std::exception& e) {
    return base::Error{e.what()};
  }
}

}  // namespace

base::Result<OAuthToken> ExchangeCode(const OAuthSettings& settings, const ExchangeClient& client,
                                      const std::string& code, const std::string& code_verifier) {
  FormParameters parameters{{"grant_type", {"authorization_code"}}, {"code", {code}}};
  if (!settings.RedirectURL.empty()) parameters["redirect_uri"] = {settings.RedirectURL};
  if (!code_verifier.empty()) parameters["code_verifier"] = {code_verifier};

  if (auto known = Memory().Find(settings.TokenURL)) {
    return GuardedAttempt(settings, client, parameters, *known);
  }
  // An address that does not parse would fail the same way in either style.
  if (auto unusable = CheckRequestAddress(settings.TokenURL)) return *unusable;
  auto token = GuardedAttempt(settings, client, parameters, AuthStyle::Header);
  AuthStyle style = AuthStyle::Header;
  if (!token) {
    token = GuardedAttempt(settings, client, parameters, AuthStyle::Body);
    style = AuthStyle::Body;
  }
  if (token) Memory().Remember(settings.TokenURL, style);
  return token;
}

}  // namespace oauth::exchange
