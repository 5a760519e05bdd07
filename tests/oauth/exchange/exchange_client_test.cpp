// The contract of ExchangeClient::Post that the client of every platform
// keeps, against a loopback server; where the words are the system's own,
// each platform's come from exchange_client_platform_*.cpp.
#include "oauth/exchange/exchange_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "exchange_client_platform.h"
#include "oauth/exchange/code_exchange.h"
#include "support/loopback_server.h"
#include "token_endpoint_values.h"

namespace oauth::exchange {
namespace {

using testing_support::CannedReply;
using testing_support::LoopbackServer;
using testing_support::RawBytes;
using testing_support::RecordedRequest;

TEST(ExchangeClient, SendsThePostWithoutTheFragment) {
  LoopbackServer server([](const RecordedRequest&) { return CannedReply{}; });
  ExchangeClient client;
  auto reply = client.Post(
      server.Url("/token?tenant=a%2Fb&x=1#section"),
      {{"Content-Type", "application/x-www-form-urlencoded"}, {"Authorization", "Basic aWQ6c2VjcmV0"}},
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

const std::string kTokenJson = JsonToken().body;

std::string JsonReply(const std::string& status_line) {
  return status_line +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(kTokenJson.size()) +
         "\r\n\r\n" + kTokenJson;
}

std::string Chunk(const std::string& data, const std::string& extensions = "") {
  char size[20];
  std::snprintf(size, sizeof size, "%zx", data.size());
  return size + extensions + "\r\n" + data + "\r\n";
}

// Replies as servers send them, interim replies and all, read by the
// client and then by the code exchange. Rows for the client's own reader
// run only where the client has one.
TEST(ExchangeClient, ReadsTheReplyAsTheServerSentIt) {
  struct Case {
    std::string raw;
    unsigned status;
    std::string status_text;
    std::optional<std::string> content_type;
    std::string body;
    bool own_reader = false;
  };
  const Case cases[] = {
      {"HTTP/1.1 400 Not At All Good\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 5\r\n"
       "Connection: close\r\n\r\nfirst",
       400, "400 Not At All Good", "text/plain; charset=utf-8", "first"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}", 200, "200 OK", std::nullopt,
       "{}"},
      {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
       "Connection: close\r\n\r\n3\r\n{\"a\r\n3\r\n\":1\r\n1\r\n}\r\n0\r\n\r\n",
       200, "200 OK", "application/json", "{\"a\":1}"},
      // A redirect is the endpoint's answer: it is not followed.
      {"HTTP/1.1 307 Temporary Redirect\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n"
       "Connection: close\r\n\r\n",
       307, "307 Temporary Redirect", std::nullopt, ""},
      // A trailer does not stand for the head's field of the same name.
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: application/json\r\n\r\n" +
           Chunk(kTokenJson.substr(0, 16), ";name=value;quoted=\"a b\"") + Chunk(kTokenJson.substr(16)) +
           "0\r\nContent-Type: text/plain\r\nX-Checksum: 1\r\n\r\n",
       200, "200 OK", "application/json", kTokenJson},
      {"HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n" + kTokenJson, 200, "200 OK",
       "application/json", kTokenJson},
      {"HTTP/1.1 418 I'm A Teapot\r\nContent-Length: 0\r\n\r\n", 418, "418 I'm A Teapot", std::nullopt, ""},
      {"HTTP/1.1 100 Continue\r\n\r\n" + JsonReply("HTTP/1.1 200 OK"), 200, "200 OK", "application/json",
       kTokenJson, true},
      {"HTTP/1.1 103 Early Hints\r\nLink: </style.css>\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n" +
           JsonReply("HTTP/1.1 200 OK"),
       200, "200 OK", "application/json", kTokenJson, true},
      {"HTTP/1.1 100\r\n\r\n" + JsonReply("HTTP/1.1 200"), 200, "200", "application/json", kTokenJson, true},
      {"HTTP/1.0 200\r\nContent-Type: application/json\r\n\r\n" + kTokenJson, 200, "200", "application/json",
       kTokenJson, true},
      {"HTTP/1.1 400 \r\nContent-Length: 3\r\n\r\nbad", 400, "400 ", std::nullopt, "bad", true},
      {"HTTP/1.1 400\r\nContent-Length: 3\r\n\r\nbad", 400, "400", std::nullopt, "bad", true},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 401\r\nContent-Length: 3\r\n\r\nno!", 401, "401", std::nullopt,
       "no!", true},
      {"HTTP/1.1 502 Bad\x80 \xc2\x9b"
       "6n\r\nContent-Length: 14\r\n\r\n\x1b]0;title\x07\r\nok",
       502,
       "502 Bad\x80 \xc2\x9b"
       "6n",
       std::nullopt, "\x1b]0;title\x07\r\nok", true},
  };
  for (const auto& c : cases) {
    if (c.own_reader && !ReadsRepliesWithItsOwnReader()) continue;
    LoopbackServer server([&](const RecordedRequest&) { return CannedReply{.raw = RawBytes{c.raw}}; });
    // An address of its own: the code exchange remembers each one's style.
    const std::string url = server.Url("/token-" + std::to_string(&c - cases));
    ExchangeClient client;
    auto reply = client.Post(url, {}, "");
    EXPECT_TRUE(reply) << c.raw << "\n=> " << reply.error().text;
    if (!reply) continue;
    EXPECT_EQ(reply.value().status, c.status) << c.raw;
    EXPECT_EQ(reply.value().status_text, c.status_text) << c.raw;
    EXPECT_EQ(reply.value().content_type, c.content_type) << c.raw;
    EXPECT_EQ(reply.value().body, c.body) << c.raw;
    EXPECT_FALSE(reply.value().body_error) << c.raw << "\n=> " << *reply.value().body_error;
    // The code exchange makes a token of kTokenJson, and passes on an
    // error reply's status and body as they came.
    auto token = ExchangeCode(SettingsFor(url), client, "c");
    if (c.body == kTokenJson) {
      EXPECT_TRUE(token) << c.raw << "\n=> " << token.error().text;
      if (token) {
        EXPECT_EQ(token.value().AccessToken, "at") << c.raw;
        EXPECT_EQ(token.value().RefreshToken, "rt") << c.raw;
      }
    } else {
      ASSERT_FALSE(token) << c.raw;
      if (c.status >= 300) {
        EXPECT_EQ(token.error().text,
                  "oauth2: cannot fetch token: " + c.status_text + "\nResponse: " + c.body);
      }
    }
    // The Post, then one attempt, or both client authentication styles.
    EXPECT_EQ(server.Requests().size(), token ? 2u : 3u) << c.raw;
  }
}

// Only the first MiB of the body is read: the token reader gets JSON cut short.
TEST(ExchangeClient, CutsTheBodyAtOneMebibyte) {
  const std::string json = R"({"access_token":"at","pad":")" + std::string(kMaxReplyBody, 'x') + "\"}";
  LoopbackServer server([&](const RecordedRequest&) {
    return CannedReply{200, {{"Content-Type", "application/json"}}, json};
  });
  ExchangeClient client;
  auto reply = client.Post(server.Url("/large"), {}, "");
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply.value().body.size(), kMaxReplyBody);
  EXPECT_TRUE(reply.value().body == json.substr(0, kMaxReplyBody));
  auto token = ExchangeCode(SettingsFor(server.Url("/large")), client, "c");
  ASSERT_FALSE(token);
  EXPECT_TRUE(token.error().text.starts_with("[json.exception.parse_error")) << token.error().text;
}

// The code exchange passes on the client's reason as it is.
TEST(ExchangeClient, ReportsAddressesThatCannotBeRequestedAndRefusedConnections) {
  // A port that nothing listens on: bind one, note it, and close it.
  std::string closed_url;
  std::string closed_host_port;
  {
    LoopbackServer gone([](const RecordedRequest&) { return CannedReply{}; });
    closed_url = gone.Url("/token");
    closed_host_port = "127.0.0.1:" + std::to_string(gone.port());
  }
  struct Case {
    std::string url;
    std::vector<std::string> texts;  // any one of them
    bool text_begins = false;  // the text only begins so
  };
  std::vector<std::string> refused;
  for (const auto& reason : RefusedConnectionReasons(closed_host_port)) {
    refused.push_back("Post \"" + closed_url + "\": " + reason);
  }
  const Case cases[] = {
      {closed_url, refused},
      {"ftp://127.0.0.1/token", {"Post \"ftp://127.0.0.1/token\": unsupported protocol scheme \"ftp\""}},
      {"::not an address", {"parse \"::not an address\": "}, true},
      // A line feed or a tab in the address, or in the host it names, stays out of the text.
      {"http://127.0.0.1/a\nb\tc", {"parse \"http://127.0.0.1/a\\x0ab\\x09c\": "}, true},
      {"http://a%0Ab%09c.invalid/token", {"Post \"http://a%0Ab%09c.invalid/token\": "}, true},
  };
  ExchangeClient client;
  for (const auto& c : cases) {
    auto matches = [&](const std::string& text) {
      return std::any_of(c.texts.begin(), c.texts.end(), [&](const std::string& expected) {
        return c.text_begins ? text.starts_with(expected) : text == expected;
      });
    };
    auto reply = client.Post(c.url, {}, "");
    ASSERT_FALSE(reply) << c.url;
    EXPECT_TRUE(matches(reply.error().text)) << reply.error().text;
    EXPECT_EQ(reply.error().text.find_first_of("\n\t"), std::string::npos) << reply.error().text;
    auto token = ExchangeCode(SettingsFor(c.url), client, "c");
    ASSERT_FALSE(token) << c.url;
    EXPECT_TRUE(matches(token.error().text)) << token.error().text;
  }
}

}  // namespace
}  // namespace oauth::exchange
