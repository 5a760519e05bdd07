#include "oauth/flow/sha256.h"

#include <openssl/evp.h>

namespace oauth::flow {

std::optional<Sha256Digest> Sha256(std::string_view bytes) {
  Sha256Digest digest{};
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
      size != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

}  // namespace oauth::flow
