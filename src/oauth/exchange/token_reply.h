#pragma once

#include <chrono>

#include "base/error.h"
#include "oauth/exchange/reply_reader.h"
#include "oauth/oauth_settings.h"

namespace oauth::exchange {

// Reads the token endpoint's reply: a form for the media types
// application/x-www-form-urlencoded and text/plain, JSON otherwise. In a
// form, a pair with a bad "%" escape counts as absent.
// `now` is the moment of reading, from which the expiry counts. A reply
// whose access or refresh token holds a byte outside printable ASCII
// (0x20 to 0x7E, the only characters a token may have) is unusable.
base::Result<OAuthToken> ReadTokenReply(const HttpReply& reply, std::chrono::system_clock::time_point now);

}  // namespace oauth::exchange
