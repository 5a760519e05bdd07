#pragma once

#include <string>
#include <string_view>

namespace oauth::exchange {

// Base64 of RFC 4648 with the standard alphabet, padded with "=" to a
// multiple of four characters.
std::string EncodeBase64(std::string_view bytes);

// Base64url of RFC 4648 without padding: "-" and "_" in place of "+" and
// "/", no "=". Safe in a query as it stands.
std::string EncodeBase64Url(std::string_view bytes);

}  // namespace oauth::exchange
