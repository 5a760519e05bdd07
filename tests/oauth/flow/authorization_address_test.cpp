/*
 * Compares the complete address from BuildAuthorizationAddress with the expected text, so order,
 * encoding and separators all count. The address is made of AuthURL, the client's settings, the
 * state and extra parameters; the added pairs are sorted by name and put behind whatever query
 * AuthURL keeps. The later tests cover name clashes, where an extra parameter wins over both
 * AuthURL's pair and a built-in one.
 */
#include "oauth/flow/authorization_address.h"

#include <gtest/gtest.h>

namespace oauth::flow {
namespace {

// The space in the client ID shows the form encoding, as it comes out as "id+1". The two scopes
// are joined by a space, which turns into a plus sign too.
OAuthSettings Settings() {
  OAuthSettings settings;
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
  // One empty scope still writes "scope=", whereas an empty list leaves the parameter out. The
  // cleared redirect address and the empty state are left out as well.
  settings.Scopes = {""};
  EXPECT_EQ(BuildAuthorizationAddress(settings, "", {}),
            "https://auth.example/authorize?tenant=a&client_id=id+1&response_type=code&scope=");
}

// What the flow adds: offline access, the consent screen every time and the
// proof key's challenge.
const std::vector<std::pair<std::string, std::string>> kFlowExtras = {
    {"access_type", "offline"},
    {"code_challenge", "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"},
    {"code_challenge_method", "S256"},
    {"prompt", "consent"},
};

TEST(AuthorizationAddress, CarriesTheFlowsParametersInNameOrder) {
  EXPECT_EQ(
      BuildAuthorizationAddress(Settings(), "AbC123xy", kFlowExtras),
      "https://accounts.example/o/oauth2/v2/auth?access_type=offline&client_id=id+1"
      "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256"
      "&prompt=consent&redirect_uri=http%3A%2F%2F127.0.0.1%3A14565%2Foauth%2Fcallback"
      "&response_type=code&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fbigquery+email&state=AbC123xy");
}

// An AuthURL's own pairs of the names the flow sets give way, its other
// pairs stay as written.
TEST(AuthorizationAddress, ExtraParametersReplaceAuthUrlPairsOfTheSameName) {
  auto settings = Settings();
  settings.RedirectURL.clear();
  settings.Scopes.clear();
  const std::string flow =
      "access_type=offline&client_id=id+1&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
      "&code_challenge_method=S256&prompt=consent&response_type=code&state=s";
  // Names are compared after decoding, so "pr%6Fmpt" is removed as prompt, and so is a bare
  // "prompt" with no value. When no pair survives, no stray ampersand remains, but an AuthURL that
  // ends in "?" keeps its empty query and gives "?&". One bad escape such as "%zz" turns the
  // replacement off, so prompt then appears twice.
  const std::pair<std::string, std::string> cases[] = {
      {"https://a.example/auth", "https://a.example/auth?" + flow},
      {"https://a.example/auth?prompt=none&hd=example.com", "https://a.example/auth?hd=example.com&" + flow},
      {"https://a.example/auth?prompt=none", "https://a.example/auth?" + flow},
      {"https://a.example/auth?hd=a&pr%6Fmpt=select_account&access_type=online&x&prompt",
       "https://a.example/auth?hd=a&x&" + flow},
      // A challenge of AuthURL's own, with its method or without, would not
      // match the run's verifier.
      {"https://a.example/auth?code_challenge=abc&code_challenge_method=plain&hd=a",
       "https://a.example/auth?hd=a&" + flow},
      {"https://a.example/auth?hd=a&code_challenge_method=plain", "https://a.example/auth?hd=a&" + flow},
      {"https://a.example/auth?code%5Fchallenge=abc&code_challenge", "https://a.example/auth?" + flow},
      // Names that only begin like them stay.
      {"https://a.example/auth?code_challenge_x=1&code=2",
       "https://a.example/auth?code_challenge_x=1&code=2&" + flow},
      // Nothing to replace: the query as configured, byte for byte.
      {"https://a.example/auth?hd=a%20b+c&tenant=&", "https://a.example/auth?hd=a%20b+c&tenant=&&" + flow},
      {"https://a.example/auth?", "https://a.example/auth?&" + flow},
      // A query that does not parse is not taken apart.
      {"https://a.example/auth?a=%zz&prompt=none", "https://a.example/auth?a=%zz&prompt=none&" + flow},
  };
  // The settings are shared by the cases and only AuthURL changes, so the same added pairs are
  // expected each time.
  for (const auto& [auth_url, address] : cases) {
    settings.AuthURL = auth_url;
    EXPECT_EQ(BuildAuthorizationAddress(settings, "s", kFlowExtras), address);
  }
}

TEST(AuthorizationAddress, ExtraParameterReplacesOneOfTheSameName) {
  auto settings = Settings();
  settings.Scopes.clear();
  // An empty client ID is still written, as "client_id=", unlike an empty redirect address.
  settings.ClientID.clear();
  // The extra pair takes the place of the built-in response_type=code and keeps its sorted
  // position, so the name appears once.
  EXPECT_EQ(BuildAuthorizationAddress(settings, "s", {{"response_type", "token"}}),
            "https://accounts.example/o/oauth2/v2/auth?client_id="
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A14565%2Foauth%2Fcallback&response_type=token"
            "&state=s");
}

}  // namespace
}  // namespace oauth::flow
