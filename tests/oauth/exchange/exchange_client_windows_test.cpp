#include "oauth/exchange/exchange_client.h"

#include <gtest/gtest.h>

#include <string>

#include "oauth/exchange/code_exchange.h"
#include "support/loopback_server.h"

namespace oauth::exchange {
namespace {

using testing_support::CannedReply;
using testing_support::LoopbackServer;
using testing_support::RecordedRequest;

CannedReply RawReply(std::string bytes) {
  CannedReply reply;
  reply.raw = testing_support::RawBytes{std::move(bytes)};
  return reply;
}

TEST(WinHttpExchange, SendsThePostWithoutTheFragment) {
  LoopbackServer server([](const RecordedRequest&) { return CannedReply{}; });
  ExchangeClient client;
  auto reply = client.Post(server.Url("/token?tenant=a%2Fb&x=1#section"),
                           {{"Content-Type", "application/x-www-form-urlencoded"},
                            {"Authorization", "Basic aWQ6c2VjcmV0"}},
                           "code=c&grant_type=authorization_code");
  ASSERT_TRUE(reply) << reply.error().text;
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/token?tenant=a%2Fb&x=1");
  EXPECT_EQ(request.Header("host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(request.Header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(request.Header("authorization"), "Basic aWQ6c2VjcmV0");
  EXPECT_EQ(request.Header("user-agent"), "bq-authkey");
  EXPECT_EQ(request.Header("content-length"), "36");
  EXPECT_EQ(request.body, "code=c&grant_type=authorization_code");
}

TEST(WinHttpExchange, ReadsTheReplyAsTheServerSentIt) {
  struct Case {
    std::string raw;
    unsigned status;
    std::string status_text;
    std::optional<std::string> content_type;
    std::string body;
  };
  const Case cases[] = {
      {"HTTP/1.1 400 Not At All Good\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 5\r\n"
       "Connection: close\r\n\r\nfirst",
       400, "400 Not At All Good", "text/plain; charset=utf-8", "first"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}", 200, "200 OK", std::nullopt, "{}"},
      {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
       "Connection: close\r\n\r\n3\r\n{\"a\r\n3\r\n\":1\r\n1\r\n}\r\n0\r\n\r\n",
       200, "200 OK", "application/json", "{\"a\":1}"},
      // A redirect is the endpoint's answer: it is not followed.
      {"HTTP/1.1 307 Temporary Redirect\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n"
       "Connection: close\r\n\r\n",
       307, "307 Temporary Redirect", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    LoopbackServer server([&](const RecordedRequest&) { return RawReply(c.raw); });
    ExchangeClient client;
    auto reply = client.Post(server.Url("/token"), {}, "");
    ASSERT_TRUE(reply) << reply.error().text;
    EXPECT_EQ(reply.value().status, c.status) << c.raw;
    EXPECT_EQ(reply.value().status_text, c.status_text);
    EXPECT_EQ(reply.value().content_type, c.content_type);
    EXPECT_EQ(reply.value().body, c.body);
    EXPECT_FALSE(reply.value().body_error);
    EXPECT_EQ(server.Requests().size(), 1u);
  }
}

TEST(WinHttpExchange, CutsTheBodyAtOneMebibyte) {
  LoopbackServer server([](const RecordedRequest&) {
    return CannedReply{200, {{"Content-Type", "application/json"}}, std::string(kMaxReplyBody + 4096, 'x')};
  });
  ExchangeClient client;
  auto reply = client.Post(server.Url("/large"), {}, "");
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply.value().body, std::string(kMaxReplyBody, 'x'));
}

TEST(WinHttpExchange, ReportsARefusedConnectionWithTheSystemsText) {
  std::string closed_url;
  {
    LoopbackServer gone([](const RecordedRequest&) { return CannedReply{}; });
    closed_url = gone.Url("/token");
  }
  ExchangeClient client;
  auto reply = client.Post(closed_url, {}, "");
  ASSERT_FALSE(reply);
  // Windows describes its WinHTTP codes in winhttp.dll; Wine's has no texts,
  // and the code stands in for one.
  const std::string prefix = "Post \"" + closed_url + "\": ";
  const std::string& text = reply.error().text;
  EXPECT_TRUE(text == prefix + "a connection with the server could not be established" ||
              text == prefix + "error 12029")
      << text;
}

TEST(WinHttpExchange, RefusesAddressesThatCannotBeRequested) {
  ExchangeClient client;
  auto scheme = client.Post("ftp://127.0.0.1/token", {}, "");
  ASSERT_FALSE(scheme);
  EXPECT_EQ(scheme.error().text, "Post \"ftp://127.0.0.1/token\": unsupported protocol scheme \"ftp\"");
  auto unparsable = client.Post("::not an address", {}, "");
  ASSERT_FALSE(unparsable);
  EXPECT_TRUE(unparsable.error().text.starts_with("parse \"::not an address\": ")) << unparsable.error().text;
}

TEST(WinHttpExchange, ExchangesACodeWithBasicAuthentication) {
  LoopbackServer server([](const RecordedRequest&) {
    return CannedReply{200, {{"Content-Type", "application/json"}},
                       R"({"access_token":"at","token_type":"Bearer","refresh_token":"rt"})"};
  });
  OAuthSettings settings;
  settings.ClientID = "id:1";
  settings.ClientSecret = "se cret";
  settings.TokenURL = server.Url("/token");
  settings.RedirectURL = "http://127.0.0.1:14565/oauth/callback";
  ExchangeClient client;
  auto token = ExchangeCode(settings, client, "the code");
  ASSERT_TRUE(token) << token.error().text;
  EXPECT_EQ(token.value().AccessToken, "at");
  EXPECT_EQ(token.value().RefreshToken, "rt");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // "id%3A1:se+cret"
  EXPECT_EQ(requests[0].Header("authorization"), "Basic aWQlM0ExOnNlK2NyZXQ=");
  EXPECT_EQ(requests[0].body,
            "code=the+code&grant_type=authorization_code&redirect_uri=http%3A%2F%2F127.0.0.1%3A14565%2Foauth%2Fcallback");
}

}  // namespace
}  // namespace oauth::exchange
