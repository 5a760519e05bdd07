#pragma once

#include <string>

#include "console/error.h"
#include "oauth/exchange_client.h"
#include "oauth/oauth_settings.h"

namespace oauth {

// Exchanges an authorization code for a token at settings.TokenURL. The
// first exchange at an endpoint tries HTTP Basic client authentication, then
// the credentials in the body; the style that worked is remembered for the
// endpoint for the rest of the process. Safe to call from several threads.
console::Result<OAuthToken> ExchangeCode(const OAuthSettings& settings,
                                         const ExchangeClient& client, const std::string& code);

}  // namespace oauth
