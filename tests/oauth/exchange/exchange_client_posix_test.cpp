// The exchange client of POSIX systems (Beast and OpenSSL): what it refuses
// to send, replies made to hurt it, and TLS against certificates made for
// each run.
#include "oauth/exchange/exchange_client.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "https_exchange_fixture_posix.h"
#include "oauth/exchange/code_exchange.h"
#include "support/environment_variable.h"
#include "support/loopback_server.h"
#include "support/process.h"
#include "token_endpoint_values.h"

namespace oauth::exchange {
namespace {

using testing_support::CannedReply;
using testing_support::LoopbackServer;
using testing_support::RawBytes;
using testing_support::RecordedRequest;

TEST(PosixExchangeClient, CredentialsTooLongForItsHeaderLimitGoInTheBody) {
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

// A proxy variable that names no http proxy fails the request before any
// connection, in the form of the client's other failures.
TEST(PosixExchangeClient, AProxyThatIsNoHttpProxyFailsTheRequest) {
  LoopbackServer server([](const RecordedRequest&) { return JsonToken(); });
  ExchangeClient client(ProxyVariables{{"https_proxy", "socks5://user:secret@proxy.example:1080"}});
  const std::string url = "https://token.example/token";
  auto token = ExchangeCode(SettingsFor(url), client, "c");
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().text,
            "Post \"" + url +
                "\": https_proxy: unsupported proxy scheme \"socks5\": only http:// proxies are "
                "supported");
  // This machine is still reached directly.
  EXPECT_TRUE(client.Post(server.Url("/token"), {}, "")) << server.Url("/token");
}

// Replies made to hurt the client. Each must end in an error value, the
// process must live on, and its memory must stay near the reply limits.
struct HostileReply {
  std::string name;
  RawBytes reply;
  std::string error;
  bool transport_error = false;  // the error follows "Post \"URL\": "
};

// A case is listed by its name, not by its bytes (which hold pointers), so
// that test names stay the same from build to build.
void PrintTo(const HostileReply& reply, std::ostream* out) { *out << reply.name; }

constexpr std::uint64_t kGibibyte = std::uint64_t{1} << 30;

const HostileReply kHostileReplies[] = {
    {"ContentLengthBeyondMemory",
     {"HTTP/1.1 400 Bad Request\r\nContent-Length: 30000000000\r\n\r\n", "x", kGibibyte, ""},
     "oauth2: cannot fetch token: 400 Bad Request\nResponse: " + std::string(kMaxReplyBody, 'x')},
    {"EndlessChunks",
     {"HTTP/1.1 400 Bad Request\r\nTransfer-Encoding: chunked\r\n\r\n", "1\r\nx\r\n", kGibibyte, ""},
     "oauth2: cannot fetch token: 400 Bad Request\nResponse: " + std::string(kMaxReplyBody, 'x')},
    {"EndlessChunkExtension",
     {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n2;ext=", "e",
      kGibibyte, ""},
     "oauth2: cannot fetch token: read body: chunk line or trailers longer than 1048576 bytes"},
    {"EndlessTrailers",
     {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
      "2\r\n{}\r\n0\r\n",
      "X-Trailer: t\r\n", kGibibyte / 14, ""},
     "oauth2: cannot fetch token: read body: chunk line or trailers longer than 1048576 bytes"},
    {"EndlessHead",
     {"HTTP/1.1 200 OK\r\n", "X-Field: f\r\n", kGibibyte / 12, ""},
     "read reply: header limit exceeded",
     true},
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
  for (const Case& c : {Case{"self.crt", "self-signed certificate"}, Case{"other.crt", "ip address mismatch"},
                        // Host names are matched by subjectAltName only.
                        Case{"cn-only.crt", "hostname mismatch", "localhost"}}) {
    LoopbackServer server([](const RecordedRequest&) { return JsonToken(); }, Files(c.certificate));
    ExchangeClient client;
    std::string url = UrlByHost(server, c.host, "/token-" + c.certificate);
    auto token = ExchangeCode(SettingsFor(url), client, "c");
    ASSERT_FALSE(token) << c.certificate;
    const std::string& text = token.error().text;
    EXPECT_TRUE(text.starts_with("Post \"" + url + "\": tls handshake: certificate verify failed")) << text;
    std::string lower = text;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(lower.find(c.reason), std::string::npos) << text;
    EXPECT_TRUE(server.Requests().empty());
  }
}

}  // namespace
}  // namespace oauth::exchange
