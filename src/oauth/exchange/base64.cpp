#include "oauth/exchange/base64.h"

#include <boost/beast/core/detail/base64.hpp>

#include <algorithm>

namespace oauth::exchange {

std::string EncodeBase64(std::string_view bytes) {
  namespace base64 = boost::beast::detail::base64;
  std::string encoded(base64::encoded_size(bytes.size()), '\0');
  encoded.resize(base64::encode(encoded.data(), bytes.data(), bytes.size()));
  return encoded;
}

// The two alphabets differ in their last two letters only.
std::string EncodeBase64Url(std::string_view bytes) {
  std::string encoded = EncodeBase64(bytes);
  encoded.erase(encoded.find_last_not_of('=') + 1);
  std::replace(encoded.begin(), encoded.end(), '+', '-');
  std::replace(encoded.begin(), encoded.end(), '/', '_');
  return encoded;
}

}  // namespace oauth::exchange
