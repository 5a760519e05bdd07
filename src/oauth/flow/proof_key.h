#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace oauth::flow {

// Proof Key for Code Exchange (RFC 7636): the authorization address carries
// the challenge, and only the token request the verifier, which never
// leaves the run. A code that another program reads off the redirect or the
// browser's history is of no use without it.
struct ProofKey {
  std::string verifier;
  std::string challenge;
};

// The only challenge method sent: the verifier's SHA-256.
inline constexpr std::string_view kChallengeMethod = "S256";

// The S256 challenge of a verifier: the base64url of its SHA-256, without
// padding; an error when the digest cannot be made.
base::Result<std::string> S256Challenge(std::string_view verifier);

// A new proof key for a run: a verifier of 32 bytes from the random source
// in base64url without padding (43 characters of letters, digits, "-" and
// "_") and its S256 challenge; an error when either cannot be made.
base::Result<ProofKey> NewProofKey();

}  // namespace oauth::flow
