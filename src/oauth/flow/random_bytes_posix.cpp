#include "oauth/flow/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

namespace oauth::flow {

// The kernel's source directly: OpenSSL's generator would first initialise
// the library (and read its configuration) in runs that never use TLS.
bool FillRandomBytes(unsigned char* data, std::size_t size) noexcept {
  while (size > 0) {
    ssize_t got = ::getrandom(data, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace oauth::flow
