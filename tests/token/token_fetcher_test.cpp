/*
 * Tests the two scope helpers: SplitScopes cuts a comma-separated text and keeps blanks and empty
 * pieces, while MissingScopes compares requested scopes with a space-separated reply and copes
 * with such pieces.
 */
#include "token/token_fetcher.h"

#include <gtest/gtest.h>

namespace token {
namespace {

using Scopes = std::vector<std::string>;

TEST(SplitScopes, SplitsAtEveryCommaAndTrimsNothing) {
  const std::pair<std::string, Scopes> cases[] = {
      {"a,b", {"a", "b"}},
      {"a, b", {"a", " b"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {",a", {"", "a"}},
      {"", {""}},
      {"https://x/auth/bigquery", {"https://x/auth/bigquery"}},
  };
  for (const auto& [text, scopes] : cases) EXPECT_EQ(SplitScopes(text), scopes) << text;
}

TEST(MissingScopes, NamesTheRequestedScopesThatTheReplyLeavesOut) {
  struct Case {
    Scopes requested;
    std::string granted;
    Scopes missing;
  };
  // Missing scopes come back in the order requested, each once. In the fourth row the request
  // becomes a, b, c, d; the reply grants a and d, which leaves b and c, so "c d" counts as two
  // scopes.
  const Case cases[] = {
      {{"https://b/bigquery", "email"}, "email https://b/bigquery", {}},
      {{"https://b/bigquery", "email"}, "email openid", {"https://b/bigquery"}},
      {{"https://b/bigquery", "email"}, "", {"https://b/bigquery", "email"}},
      // Split at spaces as the server reads them; empty pieces ask for nothing.
      {{"a", " b", "", "c d"}, "  a  d ", {"b", "c"}},
      {{"a", "a", "b"}, "b", {"a"}},
      // Names are compared exactly.
      {{"Email"}, "email", {"Email"}},
  };
  for (const auto& c : cases) EXPECT_EQ(MissingScopes(c.requested, c.granted), c.missing) << c.granted;
}

}  // namespace
}  // namespace token
