#include "oauth/flow/sha256.h"

// <windows.h> first: <bcrypt.h> needs its types.
#include <windows.h>

#include <bcrypt.h>

#include <climits>
#include <memory>
#include <type_traits>

namespace oauth::flow {
namespace {

// Closes an algorithm provider of CNG when it goes.
struct AlgorithmCloser {
  void operator()(BCRYPT_ALG_HANDLE algorithm) const { BCryptCloseAlgorithmProvider(algorithm, 0); }
};
using OwnedAlgorithm = std::unique_ptr<std::remove_pointer_t<BCRYPT_ALG_HANDLE>, AlgorithmCloser>;

}  // namespace

std::optional<Sha256Digest> Sha256(std::string_view bytes) {
  if (bytes.size() > ULONG_MAX) return std::nullopt;
  BCRYPT_ALG_HANDLE opened = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    return std::nullopt;
  }
  OwnedAlgorithm algorithm(opened);
  Sha256Digest digest{};
  // BCryptHash only reads its input; its parameter is not const all the same.
  auto* input = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
  if (!BCRYPT_SUCCESS(BCryptHash(algorithm.get(), nullptr, 0, input, static_cast<ULONG>(bytes.size()),
                                 digest.data(), static_cast<ULONG>(digest.size())))) {
    return std::nullopt;
  }
  return digest;
}

}  // namespace oauth::flow
