#pragma once

#include <chrono>

#include "console/error.h"
#include "oauth/oauth_settings.h"
#include "oauth/reply_reader.h"

namespace oauth {

// Reads the token endpoint's reply: a form for the media types
// application/x-www-form-urlencoded and text/plain, JSON otherwise. In a
// form, a pair with a bad "%" escape counts as absent.
// `now` is the moment of reading, from which the expiry counts. Bytes of the
// reply that would drive a terminal appear in an error text as \xNN.
console::Result<OAuthToken> ReadTokenReply(const HttpReply& reply,
                                           std::chrono::system_clock::time_point now);

}  // namespace oauth
