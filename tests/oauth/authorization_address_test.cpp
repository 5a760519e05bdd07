/*
 * Checks the whole address that BuildAuthorizationAddress makes from settings, a state and extra
 * parameters. Each test starts from the same Settings(), changes a few fields and compares the
 * full text, so order, escaping and left-out parameters are all fixed.
 */
#include "oauth/authorization_address.h"

#include <gtest/gtest.h>

namespace oauth {
namespace {

OAuthSettings Settings() {
  OAuthSettings settings;
  // The space here shows the query escaping: it comes out as "+", as does the space that joins the
  // two scopes.
  settings.ClientID = "id 1";
  settings.Scopes = {"https://www.googleapis.com/auth/bigquery", "email"};
  settings.AuthURL = "https://accounts.example/o/oauth2/v2/auth";
  settings.RedirectURL = "http://127.0.0.1:14565/oauth/callback";
  return settings;
}

TEST(AuthorizationAddress, CarriesTheParametersInNameOrder) {
  EXPECT_EQ(BuildAuthorizationAddress(Settings(), "AbC123xy", {{"access_type", "offline"}}),
            "https://accounts.example/o/oauth2/v2/auth?access_type=offline&client_id=id+1"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A14565%2Foauth%2Fcallback&response_type=code"
            "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fbigquery+email&state=AbC123xy");
}

TEST(AuthorizationAddress, AppendsToAnExistingQueryWithAmpersand) {
  auto settings = Settings();
  settings.AuthURL = "https://auth.example/authorize?tenant=a";
  settings.RedirectURL.clear();
  // One empty scope still writes "scope=", while the cleared list in the next test writes no scope
  // parameter; an empty state or redirect address is left out.
  settings.Scopes = {""};
  EXPECT_EQ(BuildAuthorizationAddress(settings, "", {}),
            "https://auth.example/authorize?tenant=a&client_id=id+1&response_type=code&scope=");
}

TEST(AuthorizationAddress, ExtraParameterReplacesOneOfTheSameName) {
  auto settings = Settings();
  settings.Scopes.clear();
  settings.ClientID.clear();
  EXPECT_EQ(BuildAuthorizationAddress(settings, "s", {{"response_type", "token"}}),
            "https://accounts.example/o/oauth2/v2/auth?client_id="
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A14565%2Foauth%2Fcallback&response_type=token"
            "&state=s");
}

}  // namespace
}  // namespace oauth
