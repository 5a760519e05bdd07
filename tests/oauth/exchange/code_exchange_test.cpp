#include "oauth/exchange/code_exchange.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "support/loopback_server.h"
#include "support/process.h"

namespace oauth::exchange {
namespace {

using testing_support::CannedReply;
using testing_support::LoopbackServer;
using testing_support::RawBytes;
using testing_support::RecordedRequest;

CannedReply JsonToken(std::string refresh = "rt") {
  return {200, {{"Content-Type", "application/json"}},
          R"({"access_token":"at","token_type":"Bearer","refresh_token":")" + refresh + R"("})"};
}

std::string DecodeBase64(const std::string& text) {
  std::string out(text.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  out.resize(static_cast<size_t>(n));
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

OAuthSettings SettingsFor(const std::string& token_url) {
  OAuthSettings settings;
  settings.ClientID = "id:1";
  settings.ClientSecret = "se cret";
  settings.TokenURL = token_url;
  settings.RedirectURL = "http://127.0.0.1:14565/oauth/callback";
  return settings;
}

TEST(CodeExchange, SendsBasicAuthenticationWithFormEncodedCredentials) {
  LoopbackServer server([](const RecordedRequest&) { return JsonToken(); });
  ExchangeClient client;
  auto token = ExchangeCode(SettingsFor(server.Url("/basic")), client, "4/code");
  ASSERT_TRUE(token) << token.error().text;
  EXPECT_EQ(token.value().RefreshToken, "rt");

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/basic");
  EXPECT_EQ(request.Header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(request.Header("host"), "127.0.0.1:" + std::to_string(server.port()));
  ASSERT_TRUE(request.Header("authorization").starts_with("Basic "));
  EXPECT_EQ(DecodeBase64(request.Header("authorization").substr(6)), "id%3A1:se+cret");
  EXPECT_EQ(request.body,
            "code=4%2Fcode&grant_type=authorization_code"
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
  ExchangeCode(settings, client, "");
  EXPECT_EQ(calls, 4);
}

TEST(CodeExchange, CutsTheReplyAtOneMebibyte) {
  LoopbackServer server([](const RecordedRequest&) {
    return CannedReply{200, {{"Content-Type", "application/json"}},
                       R"({"access_token":"at","pad":")" + std::string(kMaxReplyBody, 'x') + "\"}"};
  });
  ExchangeClient client;
  auto token = ExchangeCode(SettingsFor(server.Url("/large")), client, "c");
  ASSERT_FALSE(token);
  EXPECT_TRUE(token.error().text.starts_with("[json.exception.parse_error")) << token.error().text;
}

TEST(CodeExchange, ReportsTransportAndAddressFailures) {
  // A port that nothing listens on: bind one, note it, and close it.
  std::string closed_url;
  {
    LoopbackServer gone([](const RecordedRequest&) { return CannedReply{}; });
    closed_url = gone.Url("/token");
  }
  ExchangeClient client;
  auto refused = ExchangeCode(SettingsFor(closed_url), client, "c");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Post \"" + closed_url + "\": connect 127.0.0.1:" +
                                      closed_url.substr(17, closed_url.find('/', 17) - 17) +
                                      ": connection refused");

  auto unparsable = ExchangeCode(SettingsFor("::not an address"), client, "c");
  ASSERT_FALSE(unparsable);
  EXPECT_TRUE(unparsable.error().text.starts_with("parse \"::not an address\": ")) << unparsable.error().text;

  auto scheme = ExchangeCode(SettingsFor("ftp://127.0.0.1/token"), client, "c");
  ASSERT_FALSE(scheme);
  EXPECT_EQ(scheme.error().text, "Post \"ftp://127.0.0.1/token\": unsupported protocol scheme \"ftp\"");
}

TEST(CodeExchange, LeavesTheFragmentOutOfTheRequest) {
  LoopbackServer server([](const RecordedRequest&) { return JsonToken(); });
  ExchangeClient client;
  auto token = ExchangeCode(SettingsFor(server.Url("/token?tenant=a#section")), client, "c");
  ASSERT_TRUE(token) << token.error().text;
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/token?tenant=a");
}

TEST(CodeExchange, CredentialsTooLongForTheHeaderGoInTheBody) {
  LoopbackServer server([](const RecordedRequest&) { return JsonToken(); });
  ExchangeClient client;
  auto settings = SettingsFor(server.Url("/long-secret"));
  settings.ClientSecret = std::string(50000, 's');
  auto token = ExchangeCode(settings, client, "c");
  ASSERT_TRUE(token) << token.error().text;
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);  // the header style never got as far as a request
  EXPECT_EQ(requests[0].Header("authorization"), "");
  EXPECT_NE(requests[0].body.find("&client_secret=" + settings.ClientSecret + "&"), std::string::npos);

  auto refused = client.Post(settings.TokenURL, {{"X-Large", std::string(70000, 'v')}}, "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Post \"" + settings.TokenURL + "\": make request: field value too large");
}

const std::string kTokenJson = R"({"access_token":"at","token_type":"Bearer","refresh_token":"rt"})";

std::string JsonReply(const std::string& status_line) {
  return status_line + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(kTokenJson.size()) + "\r\n\r\n" + kTokenJson;
}

std::string Chunk(const std::string& data, const std::string& extensions = "") {
  char size[20];
  std::snprintf(size, sizeof size, "%zx", data.size());
  return size + extensions + "\r\n" + data + "\r\n";
}

TEST(CodeExchange, ReadsRepliesAsTheServerSentThem) {
  struct Case {
    std::string reply;
    std::optional<std::string> error;  // none: the token of kTokenJson
  };
  const Case cases[] = {
      {"HTTP/1.1 100 Continue\r\n\r\n" + JsonReply("HTTP/1.1 200 OK"), std::nullopt},
      {"HTTP/1.1 103 Early Hints\r\nLink: </style.css>\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n" +
           JsonReply("HTTP/1.1 200 OK"),
       std::nullopt},
      {"HTTP/1.1 100\r\n\r\n" + JsonReply("HTTP/1.1 200"), std::nullopt},
      {"HTTP/1.0 200\r\nContent-Type: application/json\r\n\r\n" + kTokenJson, std::nullopt},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: application/json\r\n\r\n" +
           Chunk(kTokenJson.substr(0, 16), ";name=value;quoted=\"a b\"") + Chunk(kTokenJson.substr(16)) +
           "0\r\nContent-Type: text/plain\r\nX-Checksum: 1\r\n\r\n",
       std::nullopt},
      {"HTTP/1.1 400 \r\nContent-Length: 3\r\n\r\nbad", "oauth2: cannot fetch token: 400 \nResponse: bad"},
      {"HTTP/1.1 400\r\nContent-Length: 3\r\n\r\nbad", "oauth2: cannot fetch token: 400\nResponse: bad"},
      {"HTTP/1.1 418 I'm A Teapot\r\nContent-Length: 0\r\n\r\n",
       "oauth2: cannot fetch token: 418 I'm A Teapot\nResponse: "},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 401\r\nContent-Length: 3\r\n\r\nno!",
       "oauth2: cannot fetch token: 401\nResponse: no!"},
      {"HTTP/1.1 502 Bad\x80 \xc2\x9b" "6n\r\nContent-Length: 14\r\n\r\n\x1b]0;title\x07\r\nok",
       "oauth2: cannot fetch token: 502 Bad\x80 \xc2\x9b" "6n\nResponse: \x1b]0;title\x07\r\nok"},
  };
  for (const auto& c : cases) {
    LoopbackServer server([&](const RecordedRequest&) { return CannedReply{.raw = RawBytes{c.reply}}; });
    ExchangeClient client;
    auto token = ExchangeCode(SettingsFor(server.Url("/token")), client, "c");
    if (!c.error) {
      ASSERT_TRUE(token) << c.reply << "\n=> " << token.error().text;
      EXPECT_EQ(token.value().AccessToken, "at") << c.reply;
      EXPECT_EQ(token.value().RefreshToken, "rt") << c.reply;
      EXPECT_EQ(server.Requests().size(), 1u) << c.reply;
    } else {
      ASSERT_FALSE(token) << c.reply;
      EXPECT_EQ(token.error().text, *c.error) << c.reply;
    }
  }
}

// Replies made to hurt the client. Each must end in an error value, the
// process must live on, and its memory must stay near the reply limits.
struct HostileReply {
  std::string name;
  RawBytes reply;
  std::string error;
  bool transport_error = false;  // the error follows "Post \"URL\": "
};

constexpr std::uint64_t kGibibyte = std::uint64_t{1} << 30;

const HostileReply kHostileReplies[] = {
    {"ContentLengthBeyondMemory",
     {"HTTP/1.1 400 Bad Request\r\nContent-Length: 30000000000\r\n\r\n", "x", kGibibyte, ""},
     "oauth2: cannot fetch token: 400 Bad Request\nResponse: " + std::string(kMaxReplyBody, 'x')},
    {"EndlessChunks",
     {"HTTP/1.1 400 Bad Request\r\nTransfer-Encoding: chunked\r\n\r\n", "1\r\nx\r\n", kGibibyte, ""},
     "oauth2: cannot fetch token: 400 Bad Request\nResponse: " + std::string(kMaxReplyBody, 'x')},
    {"EndlessChunkExtension",
     {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n2;ext=",
      "e", kGibibyte, ""},
     "oauth2: cannot fetch token: read body: chunk line or trailers longer than 1048576 bytes"},
    {"EndlessTrailers",
     {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
      "2\r\n{}\r\n0\r\n",
      "X-Trailer: t\r\n", kGibibyte / 14, ""},
     "oauth2: cannot fetch token: read body: chunk line or trailers longer than 1048576 bytes"},
    {"EndlessHead", {"HTTP/1.1 200 OK\r\n", "X-Field: f\r\n", kGibibyte / 12, ""},
     "read reply: header limit exceeded", true},
};

class HostileTokenEndpoint : public ::testing::TestWithParam<HostileReply> {};

long PeakResidentKibibytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_P(HostileTokenEndpoint, FailsWithinBoundedMemory) {
  const HostileReply& hostile = GetParam();
  LoopbackServer server([&](const RecordedRequest&) { return CannedReply{.raw = hostile.reply}; });
  ExchangeClient client;
  std::string url = server.Url("/token");
  long peak_before = PeakResidentKibibytes();
  auto token = ExchangeCode(SettingsFor(url), client, "c");
  long growth = PeakResidentKibibytes() - peak_before;
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().text, (hostile.transport_error ? "Post \"" + url + "\": " : "") + hostile.error);
  EXPECT_EQ(server.Requests().size(), 2u);  // the body style was tried too
  EXPECT_LT(growth, 64 * 1024) << "peak resident memory grew by " << growth << " KiB";
  RecordProperty("peak_rss_growth_kib", std::to_string(growth));
}

INSTANTIATE_TEST_SUITE_P(Replies, HostileTokenEndpoint, ::testing::ValuesIn(kHostileReplies),
                         [](const auto& test) { return test.param.name; });

// Certificates made with the openssl command for each run of this fixture.
class HttpsExchange : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing_support::TempDir;
    const auto& d = *dir_;
    testing_support::WriteFile(d / "ip.ext", "subjectAltName=IP:127.0.0.1\n");
    testing_support::WriteFile(d / "other.ext", "subjectAltName=DNS:other.example\n");
    testing_support::WriteFile(d / "name.ext", "subjectAltName=DNS:localhost\n");
    const std::vector<std::vector<std::string>> commands = {
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", d / "ca.key", "-out", d / "ca.crt", "-subj", "/CN=bq-authkey test CA", "-days", "2"},
        {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         d / "leaf.key", "-out", d / "leaf.csr", "-subj", "/CN=127.0.0.1"},
        {"x509", "-req", "-in", d / "leaf.csr", "-CA", d / "ca.crt", "-CAkey", d / "ca.key",
         "-CAcreateserial", "-out", d / "ip.crt", "-days", "2", "-extfile", d / "ip.ext"},
        {"x509", "-req", "-in", d / "leaf.csr", "-CA", d / "ca.crt", "-CAkey", d / "ca.key",
         "-CAcreateserial", "-out", d / "other.crt", "-days", "2", "-extfile", d / "other.ext"},
        {"req", "-x509", "-key", d / "leaf.key", "-out", d / "self.crt", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1", "-days", "2"},
        // The host name in the subject's common name and nowhere else.
        {"req", "-new", "-key", d / "leaf.key", "-out", d / "name.csr", "-subj", "/CN=localhost"},
        {"x509", "-req", "-in", d / "name.csr", "-CA", d / "ca.crt", "-CAkey", d / "ca.key",
         "-CAcreateserial", "-out", d / "cn-only.crt", "-days", "2"},
        {"x509", "-req", "-in", d / "name.csr", "-CA", d / "ca.crt", "-CAkey", d / "ca.key",
         "-CAcreateserial", "-out", d / "name.crt", "-days", "2", "-extfile", d / "name.ext"},
    };
    for (const auto& args : commands) {
      testing_support::ProcessOptions options;
      options.args = args;
      auto result = testing_support::RunProcess("/usr/bin/openssl", options);
      ASSERT_EQ(result.exit_status, 0) << result.err;
    }
    setenv("SSL_CERT_FILE", (d / "ca.crt").c_str(), 1);
    setenv("SSL_CERT_DIR", (d / "no-such-dir").c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete dir_;
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
  }
  static testing_support::TlsFiles Files(const std::string& certificate) {
    return {*dir_ / certificate, *dir_ / "leaf.key"};
  }
  static inline testing_support::TempDir* dir_ = nullptr;
};

// The address of the server, by its IP address or by the name localhost.
std::string UrlByHost(const LoopbackServer& server, const std::string& host, const std::string& path) {
  return "https://" + host + ":" + std::to_string(server.port()) + path;
}

TEST_F(HttpsExchange, TrustedCertificateForTheAddressSucceeds) {
  for (auto [certificate, host] : {std::pair{"ip.crt", "127.0.0.1"}, std::pair{"name.crt", "localhost"}}) {
    LoopbackServer server([](const RecordedRequest&) { return JsonToken("tls"); }, Files(certificate));
    ExchangeClient client;
    auto token = ExchangeCode(SettingsFor(UrlByHost(server, host, "/token")), client, "c");
    ASSERT_TRUE(token) << certificate << ": " << token.error().text;
    EXPECT_EQ(token.value().RefreshToken, "tls");
  }
}

TEST_F(HttpsExchange, UntrustedOrMismatchedCertificatesFailVerification) {
  struct Case {
    std::string certificate;
    std::string reason;
    std::string host = "127.0.0.1";
  };
  for (const Case& c : {Case{"self.crt", "self-signed certificate"},
                        Case{"other.crt", "ip address mismatch"},
                        // Host names are matched by subjectAltName only.
                        Case{"cn-only.crt", "hostname mismatch", "localhost"}}) {
    LoopbackServer server([](const RecordedRequest&) { return JsonToken(); }, Files(c.certificate));
    ExchangeClient client;
    std::string url = UrlByHost(server, c.host, "/token-" + c.certificate);
    auto token = ExchangeCode(SettingsFor(url), client, "c");
    ASSERT_FALSE(token) << c.certificate;
    const std::string& text = token.error().text;
    EXPECT_TRUE(text.starts_with("Post \"" + url + "\": tls handshake: certificate verify failed"))
        << text;
    std::string lower = text;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(lower.find(c.reason), std::string::npos) << text;
    EXPECT_TRUE(server.Requests().empty());
  }
}

}  // namespace
}  // namespace oauth::exchange
