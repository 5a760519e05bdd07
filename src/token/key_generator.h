#pragma once

#include <string>

#include "token/configuration.h"
#include "token/token_fetcher.h"

namespace token {

// Makes the authentication key, client secret + "||||" + refresh token, and
// shows it and writes it as the configuration asks.
struct PlenxKeyGenerator {
  std::string GenerateKey(const TokenFetcher& tokenFtc, const Configuration& config) const;
};

}  // namespace token
