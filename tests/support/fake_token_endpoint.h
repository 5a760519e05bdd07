#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/loopback_server.h"

namespace testing_support {

// A loopback OAuth provider for the flow tests and the whole runs, on
// 127.0.0.1 and a port of the system's choosing, over http or https.
//
// Its authorization endpoint, AuthUrl(), sends the browser straight back to
// the request's redirect_uri with the code "4/good" (escaped as "4%2Fgood",
// as Google sends its codes) and the request's state; or, once told to
// refuse, with an error (and its description, if any) and the state, as when
// the person clicks "Cancel" on the consent screen. Like a server that
// knows PKCE, it binds that code to the request's code_challenge and
// code_challenge_method, if it names one: a token request for "4/good"
// must then carry a code_verifier of 43 to 128 unreserved characters that
// matches it (by SHA-256 for "S256", as it stands for "plain" or no
// method), else it gets 400 {"error":"invalid_grant", ...}. Each
// authorization request binds the code anew.
//
// Its token endpoint, TokenUrl(), answers by the code in the form:
//   "good", "4/good"  a token: access token "at", type "Bearer", the refresh
//                     token and granted scope set below (never a verifier
//                     needed for "good")
//   "garbage"         bytes that are not HTTP
//   "huge"            a 200 with more than 1 MiB of JSON
//   "controls"        a refresh token holding terminal control sequences
//   "hang"            no answer until the endpoint goes
//   any other         400 {"error":"invalid_grant"}
class FakeTokenEndpoint {
 public:
  // Over https with the certificate given, else plain http.
  explicit FakeTokenEndpoint(std::optional<TlsFiles> tls = std::nullopt);

  std::uint16_t port() const { return server_.port(); }
  std::string AuthUrl() const { return server_.Url("/authorize"); }
  std::string TokenUrl() const { return server_.Url("/token"); }

  // What a good code gets from now on: the refresh token ("1//refresh"; an
  // empty one is sent as "") and the scope the person granted (none: the
  // reply names no scope).
  void SetRefreshToken(std::string refresh_token);
  void SetGrantedScope(std::string scope);
  // From now on the authorization endpoint sends the browser back with this
  // error and description (none when empty) instead of a code.
  void RefuseConsent(std::string error, std::string description = "");

  // The codes of the token requests so far, in order, and their
  // code_verifier values (empty where a request carried none).
  std::vector<std::string> ExchangedCodes() const;
  std::vector<std::string> ExchangedVerifiers() const;

 private:
  struct Challenge {
    std::string value;
    std::string method;
  };

  CannedReply Answer(const RecordedRequest& request);
  CannedReply Authorize(const std::string& target);
  bool VerifierMatches(const std::string& verifier) const;
  CannedReply Token() const;
  std::vector<std::string> TokenRequestValues(const std::string& name) const;

  mutable std::mutex mutex_;  // the server's threads read the settings and the challenge
  std::string refresh_token_ = "1//refresh";
  std::optional<std::string> granted_scope_;
  std::optional<Challenge> challenge_;  // the one "4/good" is bound to
  std::optional<std::pair<std::string, std::string>> refusal_;  // error and description
  LoopbackServer server_;  // last: its threads use the members above
};

}  // namespace testing_support
