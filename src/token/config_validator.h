#pragma once

#include "token/configuration.h"

namespace token {

// The credential check before any network traffic.
struct ConfigValidator {
  // Returns only when both the client ID and the secret hold at least one
  // character; otherwise prints the option listing and ends with status 1.
  void Validate(const Configuration& c) const;
};

}  // namespace token
