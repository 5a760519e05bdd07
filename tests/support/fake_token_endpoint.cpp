#include "support/fake_token_endpoint.h"

#include <boost/core/detail/string_view.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/parse_query.hpp>
#include <boost/url/url.hpp>
#include <nlohmann/json.hpp>

namespace testing_support {
namespace {

// The code that the authorization endpoint gives, and the same escaped as
// Google escapes its codes in the redirect.
const std::string kGoodCodeByRedirect = "4/good";
const std::string kGoodCodeByRedirectEscaped = "4%2Fgood";

// The decoded value of `name` in a query or form ("+" as a space); empty
// when it is not there or the text does not parse.
std::string ValueOf(boost::core::string_view query, const std::string& name) {
  if (!boost::urls::parse_query(query)) return "";
  boost::urls::encoding_opts form;
  form.space_as_plus = true;
  boost::urls::params_view params(query, form);
  auto it = params.find(name);
  return it == params.end() ? "" : std::string((*it).value);
}

CannedReply Json(unsigned status, std::string body) {
  return {status, {{"Content-Type", "application/json"}}, std::move(body)};
}

// The browser goes back to the redirect address at once, as after consent.
CannedReply Authorize(const std::string& target) {
  auto address = boost::urls::parse_origin_form(target);
  if (!address) return {400};
  auto query = address->encoded_query();
  const std::string redirect_uri = ValueOf(query, "redirect_uri");
  auto redirect = boost::urls::parse_uri(redirect_uri);
  if (!redirect) return {400};
  boost::urls::url location(*redirect);
  location.encoded_params().append({"code", kGoodCodeByRedirectEscaped});
  location.params().append({"state", ValueOf(query, "state")});
  return {302, {{"Location", std::string(location.buffer())}}};
}

}  // namespace

FakeTokenEndpoint::FakeTokenEndpoint()
    : server_([this](const RecordedRequest& request) { return Answer(request); }) {}

void FakeTokenEndpoint::SetRefreshToken(std::string refresh_token) {
  std::lock_guard lock(mutex_);
  refresh_token_ = std::move(refresh_token);
}

void FakeTokenEndpoint::SetGrantedScope(std::string scope) {
  std::lock_guard lock(mutex_);
  granted_scope_ = std::move(scope);
}

std::vector<std::string> FakeTokenEndpoint::ExchangedCodes() const {
  std::vector<std::string> codes;
  for (const auto& request : server_.Requests()) {
    if (request.target.starts_with("/token")) codes.push_back(ValueOf(request.body, "code"));
  }
  return codes;
}

CannedReply FakeTokenEndpoint::Answer(const RecordedRequest& request) const {
  if (request.target.starts_with("/authorize")) return Authorize(request.target);
  const std::string code = ValueOf(request.body, "code");
  if (code == "good" || code == kGoodCodeByRedirect) return Token();
  if (code == "garbage") return {.raw = RawBytes{"NOT HTTP AT ALL\r\n\r\n"}};
  if (code == "huge") return Json(200, R"({"access_token":"at","pad":")" + std::string(2 << 20, 'x') + "\"}");
  if (code == "controls") return Json(200, R"({"access_token":"at","refresh_token":"1//r\u001b]0;T\u0007\u001b[2J"})");
  if (code == "hang") return {.hold_open = true};
  return Json(400, R"({"error":"invalid_grant"})");
}

CannedReply FakeTokenEndpoint::Token() const {
  nlohmann::json token = {{"access_token", "at"}, {"token_type", "Bearer"}};
  std::lock_guard lock(mutex_);
  token["refresh_token"] = refresh_token_;
  if (granted_scope_) token["scope"] = *granted_scope_;
  return Json(200, token.dump());
}

}  // namespace testing_support
