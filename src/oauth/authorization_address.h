#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "oauth/oauth_settings.h"

namespace oauth {

// The address the browser opens: AuthURL with response_type, client_id,
// redirect_uri, scope and state, and the extra parameters, form-encoded.
std::string BuildAuthorizationAddress(const OAuthSettings& settings, std::string_view state,
                                      const std::vector<std::pair<std::string, std::string>>& extra);

}  // namespace oauth
