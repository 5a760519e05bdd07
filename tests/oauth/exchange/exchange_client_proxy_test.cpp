// The exchange client of POSIX systems through a real proxy, tinyproxy: a
// tunnel for https with TLS to the token endpoint inside it, the absolute
// form for http, no_proxy, a proxy's demand for credentials, a tunnel
// refused and a proxy that is down. The endpoint listens on 127.0.0.1 under
// a name that only the proxy resolves, so a request that does not go
// through the proxy cannot reach it.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "https_exchange_fixture_posix.h"
#include "oauth/exchange/code_exchange.h"
#include "oauth/exchange/exchange_client.h"
#include "support/loopback_server.h"
#include "support/tinyproxy_posix.h"
#include "token_endpoint_values.h"

namespace oauth::exchange {
namespace {

using testing_support::LoopbackServer;
using testing_support::RecordedRequest;
using testing_support::TinyProxy;
using testing_support::TinyProxyOptions;

class ProxyExchange : public HttpsExchange {};

const std::string kName = kProxiedName;

// The server's address under the name only the proxy knows.
std::string ProxiedUrl(const LoopbackServer& server, const std::string& path) {
  std::string url = server.Url(path);
  return url.replace(url.find("127.0.0.1"), 9, kName);
}

std::string ProxiedAuthority(const LoopbackServer& server) {
  return kName + ":" + std::to_string(server.port());
}

std::string Via(const TinyProxy& proxy, const std::string& variable) {
  return "via proxy 127.0.0.1:" + std::to_string(proxy.port()) + " (" + variable + "): ";
}

std::string Lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST_F(ProxyExchange, HttpsGoesThroughATunnelWithTlsToTheEndpointInside) {
  LoopbackServer server([](const RecordedRequest&) { return JsonToken("proxied"); }, Files("proxied.crt"));
  TinyProxy proxy({.local_names = {kName}});
  const std::string url = ProxiedUrl(server, "/token");

  // Only the proxy knows the name.
  ExchangeClient direct(ProxyVariables{});
  auto lost = direct.Post(url, {}, "");
  ASSERT_FALSE(lost);
  EXPECT_TRUE(lost.error().text.starts_with("Post \"" + url + "\": lookup " + kName + ": "))
      << lost.error().text;

  ExchangeClient client({{"https_proxy", proxy.Url()}});
  auto token = ExchangeCode(SettingsFor(url), client, "c");
  ASSERT_TRUE(token) << token.error().text << "\n" << proxy.Log();
  EXPECT_EQ(token.value().RefreshToken, "proxied");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/token");
  EXPECT_EQ(requests[0].Header("host"), ProxiedAuthority(server));
  EXPECT_EQ(requests[0].Header("authorization"), "Basic aWQlM0ExOnNlK2NyZXQ=");
  EXPECT_EQ(requests[0].Header("proxy-authorization"), "");
  // The proxy saw the tunnel being asked for, and nothing of what went inside it.
  const std::string log = proxy.Log();
  EXPECT_NE(log.find("CONNECT " + ProxiedAuthority(server) + " HTTP/1.1"), std::string::npos) << log;
  EXPECT_EQ(log.find("POST"), std::string::npos) << log;
}

// TLS inside the tunnel checks the token endpoint's own name, as it does directly.
TEST_F(ProxyExchange, TheEndpointsCertificateMustNameItInsideTheTunnel) {
  LoopbackServer server([](const RecordedRequest&) { return JsonToken(); }, Files("other.crt"));
  TinyProxy proxy({.local_names = {kName}});
  const std::string url = ProxiedUrl(server, "/token");
  ExchangeClient client({{"https_proxy", proxy.Url()}});
  auto token = ExchangeCode(SettingsFor(url), client, "c");
  ASSERT_FALSE(token);
  const std::string& text = token.error().text;
  EXPECT_TRUE(text.starts_with("Post \"" + url + "\": " + Via(proxy, "https_proxy") +
                               "tls handshake: certificate verify failed"))
      << text;
  EXPECT_NE(Lower(text).find("hostname mismatch"), std::string::npos) << text;
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ProxyExchange, HttpGoesToTheProxyInAbsoluteForm) {
  LoopbackServer server([](const RecordedRequest&) { return JsonToken("plain"); });
  TinyProxy proxy({.local_names = {kName}});
  const std::string url = ProxiedUrl(server, "/token?tenant=a%2Fb");
  ExchangeClient client({{"http_proxy", proxy.Url()}});
  auto token = ExchangeCode(SettingsFor(url), client, "c");
  ASSERT_TRUE(token) << token.error().text << "\n" << proxy.Log();
  EXPECT_EQ(token.value().RefreshToken, "plain");
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/token?tenant=a%2Fb");
  EXPECT_EQ(requests[0].Header("host"), ProxiedAuthority(server));
  const std::string log = proxy.Log();
  EXPECT_NE(log.find("POST http://" + ProxiedAuthority(server) + "/token?tenant=a%2Fb HTTP/1.1"),
            std::string::npos)
      << log;
}

// A host that no_proxy names is asked directly, which cannot find it here;
// every other host goes through the proxy.
TEST_F(ProxyExchange, NoProxyExemptsTheHostsItNames) {
  struct Case {
    std::string variable;
    std::string value;
    bool through_proxy;
  };
  const Case cases[] = {
      {"no_proxy", kName, false},
      {"no_proxy", ".invalid", false},
      {"NO_PROXY", "example.org, invalid", false},
      {"no_proxy", "*", false},
      {"no_proxy", "token.invalid", true},
      {"no_proxy", "example.org", true},
  };
  LoopbackServer server([](const RecordedRequest&) { return JsonToken(); }, Files("proxied.crt"));
  TinyProxy proxy({.local_names = {kName}});
  const std::string url = ProxiedUrl(server, "/token");
  for (const auto& c : cases) {
    ExchangeClient client({{"https_proxy", proxy.Url()}, {c.variable, c.value}});
    auto reply = client.Post(url, {}, "");
    if (c.through_proxy) {
      EXPECT_TRUE(reply) << c.value << ": " << reply.error().text;
    } else {
      ASSERT_FALSE(reply) << c.value;
      EXPECT_TRUE(reply.error().text.starts_with("Post \"" + url + "\": lookup " + kName + ": "))
          << c.value << ": " << reply.error().text;
    }
  }
  EXPECT_EQ(server.Requests().size(), 2u);
}

// A proxy that asks for Basic credentials: without them in its address, with
// them, and with wrong ones. No text shows a password.
TEST_F(ProxyExchange, AProxyThatAsksForCredentialsGetsThoseOfItsAddress) {
  struct Case {
    std::string scheme;
    std::string userinfo;
    std::string error;  // the part after "via proxy ... (VARIABLE): "; empty: success
  };
  const Case cases[] = {
      {"https", "",
       "the proxy asks for credentials (407 Proxy Authentication Required); give them in https_proxy as "
       "http://user:password@host:port"},
      {"https", "alice:s3cret", ""},
      // tinyproxy answers wrong credentials with 401.
      {"https", "alice:wrong", "the proxy refused the credentials in https_proxy (401 Unauthorized)"},
      {"http", "",
       "the proxy asks for credentials (407 Proxy Authentication Required); give them in http_proxy as "
       "http://user:password@host:port"},
      {"http", "alice:s3cret", ""},
  };
  LoopbackServer secure([](const RecordedRequest&) { return JsonToken(); }, Files("proxied.crt"));
  LoopbackServer plain([](const RecordedRequest&) { return JsonToken(); });
  TinyProxy proxy({.local_names = {kName}, .basic_auth = std::pair{"alice", "s3cret"}});
  for (const auto& c : cases) {
    const std::string variable = c.scheme + "_proxy";
    const std::string url =
        ProxiedUrl(c.scheme == "https" ? secure : plain, "/token-" + std::to_string(&c - cases));
    ExchangeClient client(ProxyVariables{{variable, proxy.Url(c.userinfo)}});
    auto token = ExchangeCode(SettingsFor(url), client, "c");
    if (c.error.empty()) {
      EXPECT_TRUE(token) << c.scheme << " " << c.userinfo << ": " << token.error().text << "\n"
                         << proxy.Log();
      continue;
    }
    ASSERT_FALSE(token) << c.scheme << " " << c.userinfo;
    EXPECT_EQ(token.error().text, "Post \"" + url + "\": " + Via(proxy, variable) + c.error);
    EXPECT_EQ(token.error().text.find("s3cret"), std::string::npos);
    EXPECT_EQ(token.error().text.find("wrong"), std::string::npos);
  }
  // The proxy's credentials are for the proxy alone.
  ASSERT_EQ(secure.Requests().size(), 1u);
  EXPECT_EQ(secure.Requests()[0].Header("proxy-authorization"), "");
  EXPECT_EQ(plain.Requests().size(), 1u);
}

TEST_F(ProxyExchange, ATunnelTheProxyRefusesFailsWithItsStatus) {
  LoopbackServer server([](const RecordedRequest&) { return JsonToken(); }, Files("proxied.crt"));
  TinyProxy proxy({.local_names = {kName}, .connect_port = 1});  // tunnels to port 1 only
  const std::string url = ProxiedUrl(server, "/token");
  ExchangeClient client({{"https_proxy", proxy.Url()}});
  auto token = ExchangeCode(SettingsFor(url), client, "c");
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().text, "Post \"" + url + "\": " + Via(proxy, "https_proxy") + "tunnel to " +
                                    ProxiedAuthority(server) + " refused: 403 Access violation");
}

TEST_F(ProxyExchange, AProxyThatIsDownFailsWithItsAddress) {
  TinyProxy proxy;
  proxy.Stop();
  for (const std::string variable : {"https_proxy", "all_proxy"}) {
    const std::string url = "https://" + kName + "/token";
    ExchangeClient client(ProxyVariables{{variable, proxy.Url()}});
    auto token = ExchangeCode(SettingsFor(url), client, "c");
    ASSERT_FALSE(token);
    const std::string address = "127.0.0.1:" + std::to_string(proxy.port());
    EXPECT_EQ(token.error().text, "Post \"" + url + "\": " + Via(proxy, variable) + "connect " + address +
                                      ": connection refused");
  }
}

}  // namespace
}  // namespace oauth::exchange
