// The code exchange through the platform's client against a loopback token
// endpoint: the client authentication styles and their memory.
#include "oauth/exchange/code_exchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "support/loopback_server.h"
#include "token_endpoint_values.h"

namespace oauth::exchange {
namespace {

using testing_support::CannedReply;
using testing_support::LoopbackServer;
using testing_support::RecordedRequest;

TEST(CodeExchange, SendsBasicAuthenticationWithFormEncodedCredentials) {
  LoopbackServer server([](const RecordedRequest&) { return JsonToken(); });
  ExchangeClient client;
  auto token = ExchangeCode(SettingsFor(server.Url("/basic")), client, "4/the code");
  ASSERT_TRUE(token) << token.error().text;
  EXPECT_EQ(token.value().AccessToken, "at");
  EXPECT_EQ(token.value().RefreshToken, "rt");

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/basic");
  EXPECT_EQ(request.Header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(request.Header("host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(request.Header("authorization"), "Basic aWQlM0ExOnNlK2NyZXQ=");  // "id%3A1:se+cret"
  EXPECT_EQ(request.body,
            "code=4%2Fthe+code&grant_type=authorization_code"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A14565%2Foauth%2Fcallback");
}

TEST(CodeExchange, FallsBackToBodyCredentialsAndRemembersThatStyle) {
  LoopbackServer server([](const RecordedRequest& request) {
    if (!request.Header("authorization").empty()) {
      return CannedReply{401, {{"Content-Type", "application/json"}}, R"({"error":"invalid_client"})"};
    }
    return JsonToken();
  });
  ExchangeClient client;
  auto settings = SettingsFor(server.Url("/body-only"));
  ASSERT_TRUE(ExchangeCode(settings, client, "first"));
  ASSERT_TRUE(ExchangeCode(settings, client, "second"));

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(requests[0].Header("authorization").empty());
  EXPECT_EQ(requests[1].Header("authorization"), "");
  EXPECT_EQ(requests[1].body,
            "client_id=id%3A1&client_secret=se+cret&code=first&grant_type=authorization_code"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A14565%2Foauth%2Fcallback");
  EXPECT_EQ(requests[2].Header("authorization"), "");
  EXPECT_TRUE(requests[2].body.find("code=second") != std::string::npos);
}

// The proof key's verifier goes in either style, in its place among the
// names: after code, before grant_type.
TEST(CodeExchange, BothStylesCarryTheCodeVerifierInNameOrder) {
  const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  const std::string rest = "&code_verifier=" + verifier + "&grant_type=authorization_code" +
                           "&redirect_uri=http%3A%2F%2F127.0.0.1%3A14565%2Foauth%2Fcallback";
  struct Case {
    std::string path;
    bool basic_accepted;
    std::vector<std::string> bodies;  // of the requests made, in order
  };
  const Case cases[] = {
      {"/verifier-basic", true, {"code=c" + rest}},
      {"/verifier-body", false, {"code=c" + rest, "client_id=id%3A1&client_secret=se+cret&code=c" + rest}},
  };
  for (const auto& c : cases) {
    LoopbackServer server([&](const RecordedRequest& request) {
      if (!c.basic_accepted && !request.Header("authorization").empty()) {
        return CannedReply{401, {{"Content-Type", "application/json"}}, R"({"error":"invalid_client"})"};
      }
      return JsonToken();
    });
    ExchangeClient client;
    auto token = ExchangeCode(SettingsFor(server.Url(c.path)), client, "c", verifier);
    ASSERT_TRUE(token) << c.path << ": " << token.error().text;
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), c.bodies.size()) << c.path;
    for (size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].body, c.bodies[i]) << c.path << " " << i;
    }
  }
}

TEST(CodeExchange, ReportsTheSecondAttemptAndProbesAgainAfterTwoFailures) {
  std::atomic<int> calls{0};
  LoopbackServer server([&](const RecordedRequest&) {
    int n = ++calls;
    return CannedReply{400, {}, "attempt " + std::to_string(n)};
  });
  ExchangeClient client;
  auto settings = SettingsFor(server.Url("/refuses"));
  auto token = ExchangeCode(settings, client, "");
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().text, "oauth2: cannot fetch token: 400 Bad Request\nResponse: attempt 2");
  EXPECT_FALSE(ExchangeCode(settings, client, ""));
  EXPECT_EQ(calls, 4);
}

}  // namespace
}  // namespace oauth::exchange
