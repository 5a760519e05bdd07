#include "oauth/flow/proof_key.h"

#include "oauth/exchange/base64.h"
#include "oauth/flow/random_bytes.h"
#include "oauth/flow/sha256.h"

namespace oauth::flow {
namespace {

// 32 bytes: as many as a digest, and a verifier of 43 characters.
using Bytes32 = Sha256Digest;

std::string Base64Url(const Bytes32& bytes) {
  return exchange::EncodeBase64Url({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

}  // namespace

base::Result<std::string> S256Challenge(std::string_view verifier) {
  auto digest = Sha256(verifier);
  if (!digest) return base::Error{"code challenge: SHA-256 is unavailable"};
  return Base64Url(*digest);
}

base::Result<ProofKey> NewProofKey() {
  Bytes32 random{};
  if (!FillRandomBytes(random.data(), random.size())) return base::Error{"random source unavailable"};
  ProofKey key{Base64Url(random), {}};
  auto challenge = S256Challenge(key.verifier);
  if (!challenge) return challenge.error();
  key.challenge = std::move(challenge).value();
  return key;
}

}  // namespace oauth::flow
