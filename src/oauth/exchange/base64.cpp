#include "oauth/exchange/base64.h"

#include <boost/beast/core/detail/base64.hpp>

namespace oauth::exchange {

std::string EncodeBase64(std::string_view bytes) {
  namespace base64 = boost::beast::detail::base64;
  std::string encoded(base64::encoded_size(bytes.size()), '\0');
  encoded.resize(base64::encode(encoded.data(), bytes.data(), bytes.size()));
  return encoded;
}

}  // namespace oauth::exchange
