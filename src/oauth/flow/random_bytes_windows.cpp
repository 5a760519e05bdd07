#include "oauth/flow/random_bytes.h"

// <windows.h> first: <bcrypt.h> needs its types.
#include <windows.h>

#include <bcrypt.h>

#include <climits>

namespace oauth::flow {

bool FillRandomBytes(unsigned char* data, std::size_t size) noexcept {
  if (size > ULONG_MAX) return false;
  return BCRYPT_SUCCESS(
      BCryptGenRandom(nullptr, data, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace oauth::flow
