#pragma once

#include <string>

#include "base/error.h"
#include "oauth/exchange/exchange_client.h"
#include "oauth/oauth_settings.h"

namespace oauth::exchange {

// Exchanges an authorization code for a token at settings.TokenURL. The
// first exchange at an endpoint tries HTTP Basic client authentication, then
// the credentials in the body; the style that worked is remembered for the
// endpoint for the rest of the process. A code verifier that is not empty
// goes along as "code_verifier" in either style, for a code whose
// authorization address carried its challenge. Safe to call from several
// threads.
base::Result<OAuthToken> ExchangeCode(const OAuthSettings& settings, const ExchangeClient& client,
                                      const std::string& code, const std::string& code_verifier = {});

}  // namespace oauth::exchange
