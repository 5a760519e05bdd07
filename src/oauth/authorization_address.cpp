#include "oauth/authorization_address.h"

#include "oauth/form_encoding.h"

namespace oauth {

std::string BuildAuthorizationAddress(const OAuthSettings& settings, std::string_view state,
                                      const std::vector<std::pair<std::string, std::string>>& extra) {
  FormParameters parameters{
      {"response_type", {"code"}},
      {"client_id", {settings.ClientID}},
  };
  if (!settings.RedirectURL.empty()) parameters["redirect_uri"] = {settings.RedirectURL};
  if (!settings.Scopes.empty()) {
    std::string scope = settings.Scopes.front();
    for (size_t i = 1; i < settings.Scopes.size(); ++i) scope += " " + settings.Scopes[i];
    parameters["scope"] = {scope};
  }
  if (!state.empty()) parameters["state"] = {std::string(state)};
  for (const auto& [name, value] : extra) parameters[name] = {value};

  std::string address = settings.AuthURL;
  address += settings.AuthURL.find('?') == std::string::npos ? '?' : '&';
  return address + EncodeForm(parameters);
}

}  // namespace oauth
