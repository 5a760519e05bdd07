#include "oauth/code_exchange.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>

#include "support/http_server.h"
#include "support/process.h"

namespace oauth {
namespace {

using testing_support::CannedReply;
using testing_support::HttpServer;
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
  HttpServer server([](const RecordedRequest&) { return JsonToken(); });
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
  HttpServer server([](const RecordedRequest& request) {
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
  HttpServer server([&](const RecordedRequest&) {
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
  HttpServer server([](const RecordedRequest&) {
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
    HttpServer gone([](const RecordedRequest&) { return CannedReply{}; });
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

// Certificates made with the openssl command for each run of this fixture.
class HttpsExchange : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing_support::TempDir;
    const auto& d = *dir_;
    testing_support::WriteFile(d / "ip.ext", "subjectAltName=IP:127.0.0.1\n");
    testing_support::WriteFile(d / "other.ext", "subjectAltName=DNS:other.example\n");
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

TEST_F(HttpsExchange, TrustedCertificateForTheAddressSucceeds) {
  HttpServer server([](const RecordedRequest&) { return JsonToken("tls"); }, Files("ip.crt"));
  ExchangeClient client;
  auto token = ExchangeCode(SettingsFor(server.Url("/token")), client, "c");
  ASSERT_TRUE(token) << token.error().text;
  EXPECT_EQ(token.value().RefreshToken, "tls");
}

TEST_F(HttpsExchange, UntrustedOrMismatchedCertificatesFailVerification) {
  struct Case {
    std::string certificate;
    std::string reason;
  };
  for (const Case& c : {Case{"self.crt", "self-signed certificate"},
                        Case{"other.crt", "ip address mismatch"}}) {
    HttpServer server([](const RecordedRequest&) { return JsonToken(); }, Files(c.certificate));
    ExchangeClient client;
    std::string url = server.Url("/token-" + c.certificate);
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
}  // namespace oauth
