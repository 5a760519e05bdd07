#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/loopback_server.h"

namespace testing_support {

// A loopback OAuth provider for the flow tests and the whole runs, on
// 127.0.0.1 and a port of the system's choosing.
//
// Its authorization endpoint, AuthUrl(), sends the browser straight back to
// the request's redirect_uri with the code "4/good" (escaped as "4%2Fgood",
// as Google sends its codes) and the request's state; or, once told to
// refuse, with an error (and its description, if any) and the state, as when
// the person clicks "Cancel" on the consent screen.
//
// Its token endpoint, TokenUrl(), answers by the code in the form:
//   "good", "4/good"  a token: access token "at", type "Bearer", the refresh
//                     token and granted scope set below
//   "garbage"         bytes that are not HTTP
//   "huge"            a 200 with more than 1 MiB of JSON
//   "controls"        a refresh token holding terminal control sequences
//   "hang"            no answer until the endpoint goes
//   any other         400 {"error":"invalid_grant"}
class FakeTokenEndpoint {
 public:
  FakeTokenEndpoint();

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

  // The codes of the token requests so far, in order.
  std::vector<std::string> ExchangedCodes() const;

 private:
  CannedReply Answer(const RecordedRequest& request) const;
  CannedReply Token() const;

  mutable std::mutex mutex_;  // the server's threads read the settings
  std::string refresh_token_ = "1//refresh";
  std::optional<std::string> granted_scope_;
  std::optional<std::pair<std::string, std::string>> refusal_;  // error and description
  LoopbackServer server_;  // last: its threads use the members above
};

}  // namespace testing_support
