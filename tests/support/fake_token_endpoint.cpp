/*
 * Plays an OAuth provider's authorization and token endpoints on a loopback server, which hands
 * its requests to Answer. Authorize stores the request's PKCE challenge and redirects with a code;
 * a token request for that code must pass VerifierMatches before Token builds the reply. The
 * setters change later replies, and mutex_ guards what they set as well as the challenge. The
 * lists of codes and verifiers are drawn from the server's recorded requests.
 */
#include "support/fake_token_endpoint.h"

#include <boost/core/detail/string_view.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/parse_query.hpp>
#include <boost/url/url.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "oauth/flow/proof_key.h"

namespace testing_support {
namespace {

// The code that the authorization endpoint gives, and the same escaped as
// Google escapes its codes in the redirect.
const std::string kGoodCodeByRedirect = "4/good";
const std::string kGoodCodeByRedirectEscaped = "4%2Fgood";

// The decoded value of `name` in a query or form ("+" as a space); empty
// when it is not there or the text does not parse.
std::string ValueOf(boost::core::string_view query, const std::string& name) {
  // The params_view constructor throws on malformed text, so the text is checked first.
  if (!boost::urls::parse_query(query)) return "";
  boost::urls::encoding_opts form;
  form.space_as_plus = true;
  boost::urls::params_view params(query, form);
  auto it = params.find(name);
  return it == params.end() ? "" : std::string((*it).value);
}

bool HasParameter(boost::urls::string_view query, const std::string& name) {
  if (!boost::urls::parse_query(query)) return false;
  return boost::urls::params_view(query, boost::urls::encoding_opts(/*space_as_plus=*/true)).contains(name);
}

bool Unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

CannedReply Json(unsigned status, std::string body) {
  return {status, {{"Content-Type", "application/json"}}, std::move(body)};
}

}  // namespace

FakeTokenEndpoint::FakeTokenEndpoint(std::optional<TlsFiles> tls)
    : server_([this](const RecordedRequest& request) { return Answer(request); }, std::move(tls)) {}

// The browser goes back to the redirect address at once, as after consent,
// or with the error instead of the code once told to refuse.
CannedReply FakeTokenEndpoint::Authorize(const std::string& target) {
  auto address = boost::urls::parse_origin_form(target);
  if (!address) return {400};
  auto query = address->encoded_query();
  std::optional<std::pair<std::string, std::string>> refusal;
  {
    // The refusal is copied out, so the lock is not held while the redirect is built.
    std::lock_guard lock(mutex_);
    refusal = refusal_;
    // An authorization request without a challenge must leave the code unbound, not bound to the
    // previous request's value.
    challenge_.reset();
    if (HasParameter(query, "code_challenge")) {
      challenge_ = Challenge{ValueOf(query, "code_challenge"), ValueOf(query, "code_challenge_method")};
    }
  }
  const std::string redirect_uri = ValueOf(query, "redirect_uri");
  auto redirect = boost::urls::parse_uri(redirect_uri);
  // A missing redirect_uri comes back as an empty string, which is no URI, so it ends here too.
  if (!redirect) return {400};
  // The parsed view only points into redirect_uri; this copy can be extended and keeps a query the
  // address already has.
  boost::urls::url location(*redirect);
  if (refusal) {
    location.params().append({"error", refusal->first});
    if (!refusal->second.empty()) location.params().append({"error_description", refusal->second});
  } else {
    // The value is already escaped: params() would escape its percent sign again and send
    // 4%252Fgood.
    location.encoded_params().append({"code", kGoodCodeByRedirectEscaped});
  }
  location.params().append({"state", ValueOf(query, "state")});
  return {302, {{"Location", std::string(location.buffer())}}};
}

// Takes the verifier as sent, empty if there was none; with a challenge stored, the length check
// turns an empty one away.
bool FakeTokenEndpoint::VerifierMatches(const std::string& verifier) const {
  std::lock_guard lock(mutex_);
  if (!challenge_) return true;
  // 43 to 128 unreserved characters. No std::regex on the server's threads:
  // its locale's caches race with the test's own regexes.
  bool well_formed = verifier.size() >= 43 && verifier.size() <= 128 &&
                     std::all_of(verifier.begin(), verifier.end(), Unreserved);
  if (!well_formed) return false;
  // A hash that could not be computed counts as a mismatch.
  if (challenge_->method == "S256") {
    auto challenge = oauth::flow::S256Challenge(verifier);
    return challenge && challenge.value() == challenge_->value;
  }
  // A method other than S256, plain or none matches nothing, even if the values are equal.
  return (challenge_->method.empty() || challenge_->method == "plain") && verifier == challenge_->value;
}

void FakeTokenEndpoint::SetRefreshToken(std::string refresh_token) {
  std::lock_guard lock(mutex_);
  refresh_token_ = std::move(refresh_token);
}

void FakeTokenEndpoint::SetGrantedScope(std::string scope) {
  std::lock_guard lock(mutex_);
  granted_scope_ = std::move(scope);
}

void FakeTokenEndpoint::RefuseConsent(std::string error, std::string description) {
  std::lock_guard lock(mutex_);
  // Replaces an earlier refusal and stays in force for the later authorization requests.
  refusal_.emplace(std::move(error), std::move(description));
}

std::vector<std::string> FakeTokenEndpoint::ExchangedCodes() const { return TokenRequestValues("code"); }

std::vector<std::string> FakeTokenEndpoint::ExchangedVerifiers() const {
  return TokenRequestValues("code_verifier");
}

// Adds one entry for each token request, empty where the field is missing, so codes and verifiers
// from the same requests line up by index.
std::vector<std::string> FakeTokenEndpoint::TokenRequestValues(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& request : server_.Requests()) {
    if (request.target.starts_with("/token")) values.push_back(ValueOf(request.body, name));
  }
  return values;
}

// Must not hold mutex_ here: VerifierMatches and Token lock it themselves, and a std::mutex cannot
// be locked twice by one thread. A target that does not start with /authorize is treated as a
// token request.
CannedReply FakeTokenEndpoint::Answer(const RecordedRequest& request) {
  if (request.target.starts_with("/authorize")) return Authorize(request.target);
  const std::string code = ValueOf(request.body, "code");
  if (code == kGoodCodeByRedirect && !VerifierMatches(ValueOf(request.body, "code_verifier"))) {
    return Json(400, R"({"error":"invalid_grant","error_description":"code_verifier does not match"})");
  }
  if (code == "good" || code == kGoodCodeByRedirect) return Token();
  if (code == "garbage") return {.raw = RawBytes{"NOT HTTP AT ALL\r\n\r\n"}};
  // The padding alone is 2 << 20 = 2097152 bytes, or 2 MiB.
  if (code == "huge") return Json(200, R"({"access_token":"at","pad":")" + std::string(2 << 20, 'x') + "\"}");
  if (code == "controls")
    return Json(200, R"({"access_token":"at","refresh_token":"1//r\u001b]0;T\u0007\u001b[2J"})");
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
