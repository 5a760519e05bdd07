#include "oauth/flow/authorization_address.h"

#include <boost/url/parse_query.hpp>

#include <algorithm>
#include <optional>

#include "oauth/form_encoding.h"

namespace oauth::flow {
namespace {

using Parameters = std::vector<std::pair<std::string, std::string>>;

// AuthURL's query without the pairs whose names an extra parameter takes,
// the others as written; nullopt when no pair goes (also for a query that
// does not parse, which is then kept whole).
// Boost.URL is given a whole std::string: it mis-reads views that are not
// NUL-terminated.
std::optional<std::string> QueryWithoutReplaced(const std::string& query, const Parameters& extra) {
  auto pairs = boost::urls::parse_query(query);
  if (!pairs) return std::nullopt;
  std::string kept;
  bool replaced = false;
  bool first = true;
  for (auto pair : *pairs) {
    std::string name = pair.key.decode(boost::urls::encoding_opts(/*space_as_plus=*/true));
    if (std::any_of(extra.begin(), extra.end(), [&](const auto& e) { return e.first == name; })) {
      replaced = true;
      continue;
    }
    if (!first) kept += '&';
    first = false;
    kept.append(pair.key.data(), pair.key.size());
    if (pair.has_value) {
      kept += '=';
      kept.append(pair.value.data(), pair.value.size());
    }
  }
  if (!replaced) return std::nullopt;
  return kept;
}

}  // namespace

std::string BuildAuthorizationAddress(const OAuthSettings& settings, std::string_view state,
                                      const Parameters& extra) {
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
  std::string query = EncodeForm(parameters);

  const std::string& base = settings.AuthURL;
  size_t mark = base.find('?');
  if (mark == std::string::npos) return base + "?" + query;
  auto kept = QueryWithoutReplaced(base.substr(mark + 1), extra);
  if (!kept) return base + "&" + query;
  return base.substr(0, mark + 1) + *kept + (kept->empty() ? "" : "&") + query;
}

}  // namespace oauth::flow
