#include "oauth/random_bytes.h"

#include <openssl/rand.h>

#include <climits>

namespace oauth {

bool FillRandomBytes(unsigned char* data, std::size_t size) noexcept {
  if (size > INT_MAX) return false;
  return RAND_bytes(data, static_cast<int>(size)) == 1;
}

}  // namespace oauth
