#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "oauth/oauth_settings.h"

namespace oauth::flow {

// The address the browser opens: AuthURL, then "?" (or "&" when AuthURL
// already holds a query) and response_type, client_id, redirect_uri, scope,
// state and the extra parameters, form-encoded in name order. An extra
// parameter replaces one of the same name: among these, and in AuthURL's own
// query, whose pairs of that name are dropped while its other pairs stay
// exactly as written.
std::string BuildAuthorizationAddress(const OAuthSettings& settings, std::string_view state,
                                      const std::vector<std::pair<std::string, std::string>>& extra);

}  // namespace oauth::flow
