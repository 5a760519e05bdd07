// The choice of proxy for a token request: the environment's variables and
// the address in, the proxy or a direct connection out.
#include "oauth/exchange/proxy_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace oauth::exchange {
namespace {

const std::string kHttpsUrl = "https://oauth2.googleapis.com/token";
const std::string kHttpUrl = "http://token.example/token";

Proxy ProxyOf(std::string variable, std::string host, std::string port,
              std::optional<std::string> authorization = std::nullopt) {
  std::string authority = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
  return {std::move(variable), std::move(host), std::move(port), std::move(authority),
          std::move(authorization)};
}

struct Choice {
  std::string name;
  ProxyVariables variables;
  std::string url;
  std::optional<Proxy> proxy;  // none: direct
};

// A case is listed by its name, so that test names stay the same from build to build.
void PrintTo(const Choice& choice, std::ostream* out) { *out << choice.name; }

const Choice kChoices[] = {
    {"NothingSetGoesDirect", {}, kHttpsUrl, std::nullopt},
    {"HttpsTakesHttpsProxy",
     {{"https_proxy", "http://proxy.corp:3128"}},
     kHttpsUrl,
     ProxyOf("https_proxy", "proxy.corp", "3128")},
    {"HttpsTakesUpperCaseWhenLowerIsUnset",
     {{"HTTPS_PROXY", "http://upper:8080"}},
     kHttpsUrl,
     ProxyOf("HTTPS_PROXY", "upper", "8080")},
    {"LowerCaseComesFirst",
     {{"https_proxy", "http://lower:1"}, {"HTTPS_PROXY", "http://upper:2"}},
     kHttpsUrl,
     ProxyOf("https_proxy", "lower", "1")},
    {"EmptyCountsAsUnset",
     {{"https_proxy", ""}, {"HTTPS_PROXY", "http://upper:2"}},
     kHttpsUrl,
     ProxyOf("HTTPS_PROXY", "upper", "2")},
    {"HttpsIgnoresHttpProxy", {{"http_proxy", "http://plain:1"}}, kHttpsUrl, std::nullopt},
    {"HttpTakesHttpProxy",
     {{"http_proxy", "http://plain:8080"}},
     kHttpUrl,
     ProxyOf("http_proxy", "plain", "8080")},
    {"HttpNeverTakesUpperCase", {{"HTTP_PROXY", "http://cgi:1"}}, kHttpUrl, std::nullopt},
    {"HttpIgnoresHttpsProxy",
     {{"https_proxy", "http://secure:1"}, {"HTTPS_PROXY", "http://secure:2"}},
     kHttpUrl,
     std::nullopt},
    {"AllProxyIsTheFallback", {{"all_proxy", "http://all:1"}}, kHttpsUrl, ProxyOf("all_proxy", "all", "1")},
    {"AllProxyUpperCase", {{"ALL_PROXY", "http://all:2"}}, kHttpUrl, ProxyOf("ALL_PROXY", "all", "2")},
    {"SchemeVariableBeatsAllProxy",
     {{"all_proxy", "http://all:1"}, {"https_proxy", "http://secure:2"}},
     kHttpsUrl,
     ProxyOf("https_proxy", "secure", "2")},
    {"PortDefaultsTo1080",
     {{"https_proxy", "http://proxy.corp"}},
     kHttpsUrl,
     ProxyOf("https_proxy", "proxy.corp", "1080")},
    {"EmptyPortDefaultsTo1080",
     {{"https_proxy", "http://proxy.corp:/"}},
     kHttpsUrl,
     ProxyOf("https_proxy", "proxy.corp", "1080")},
    {"BareHostAndPortIsHttp",
     {{"https_proxy", "proxy.corp:3128"}},
     kHttpsUrl,
     ProxyOf("https_proxy", "proxy.corp", "3128")},
    {"SchemeInAnyCase",
     {{"https_proxy", "HTTP://proxy.corp:3128"}},
     kHttpsUrl,
     ProxyOf("https_proxy", "proxy.corp", "3128")},
    {"IPv6Proxy",
     {{"https_proxy", "http://[fd00::3]:3128"}},
     kHttpsUrl,
     ProxyOf("https_proxy", "fd00::3", "3128")},
    // Base64 of "alice:s:cret", of "alice:" and of "u@x:p w".
    {"CredentialsBecomeBasic",
     {{"https_proxy", "http://alice:s%3Acret@proxy.corp:3128"}},
     kHttpsUrl,
     ProxyOf("https_proxy", "proxy.corp", "3128", "Basic YWxpY2U6czpjcmV0")},
    {"UserWithoutPassword",
     {{"https_proxy", "http://alice@proxy.corp:3128"}},
     kHttpsUrl,
     ProxyOf("https_proxy", "proxy.corp", "3128", "Basic YWxpY2U6")},
    {"CredentialsArePercentDecoded",
     {{"http_proxy", "http://u%40x:p%20w@proxy.corp"}},
     kHttpUrl,
     ProxyOf("http_proxy", "proxy.corp", "1080", "Basic dUB4OnAgdw==")},
    // This machine is never reached through a proxy.
    {"LoopbackAddress",
     {{"https_proxy", "http://proxy.corp:3128"}},
     "https://127.0.0.1:8443/token",
     std::nullopt},
    {"AnyLoopbackAddress",
     {{"http_proxy", "http://proxy.corp:3128"}},
     "http://127.8.9.10/token",
     std::nullopt},
    {"IPv6Loopback", {{"https_proxy", "http://proxy.corp:3128"}}, "https://[::1]:8443/token", std::nullopt},
    {"MappedLoopback",
     {{"https_proxy", "http://proxy.corp:3128"}},
     "https://[::ffff:127.0.0.1]/token",
     std::nullopt},
    {"Localhost", {{"https_proxy", "http://proxy.corp:3128"}}, "https://LocalHost./token", std::nullopt},
    {"NotLoopback",
     {{"https_proxy", "http://proxy.corp:3128"}},
     "https://128.0.0.1/token",
     ProxyOf("https_proxy", "proxy.corp", "3128")},
    {"NotLocalhost",
     {{"https_proxy", "http://proxy.corp:3128"}},
     "https://localhost.example/token",
     ProxyOf("https_proxy", "proxy.corp", "3128")},
    // no_proxy: host names and domain suffixes.
    {"NoProxyHostName",
     {{"https_proxy", "http://p:1"}, {"no_proxy", "oauth2.googleapis.com"}},
     kHttpsUrl,
     std::nullopt},
    {"NoProxyDomain",
     {{"https_proxy", "http://p:1"}, {"no_proxy", "googleapis.com"}},
     kHttpsUrl,
     std::nullopt},
    {"NoProxyDomainWithDot",
     {{"https_proxy", "http://p:1"}, {"no_proxy", ".googleapis.com"}},
     kHttpsUrl,
     std::nullopt},
    {"NoProxyDotMatchesTheDomainItself",
     {{"https_proxy", "http://p:1"}, {"no_proxy", ".googleapis.com"}},
     "https://googleapis.com/token",
     std::nullopt},
    {"NoProxySuffixOnlyAtADot",
     {{"https_proxy", "http://p:1"}, {"no_proxy", "apis.com"}},
     kHttpsUrl,
     ProxyOf("https_proxy", "p", "1")},
    {"NoProxyList",
     {{"https_proxy", "http://p:1"}, {"no_proxy", "example.org, \t.googleapis.com ,"}},
     kHttpsUrl,
     std::nullopt},
    {"NoProxyOthers",
     {{"https_proxy", "http://p:1"}, {"no_proxy", "example.org,googleapis.co"}},
     kHttpsUrl,
     ProxyOf("https_proxy", "p", "1")},
    {"NoProxyStar", {{"https_proxy", "http://p:1"}, {"no_proxy", "*"}}, kHttpsUrl, std::nullopt},
    {"NoProxyStarInAList",
     {{"http_proxy", "http://p:1"}, {"no_proxy", "example.org, *"}},
     kHttpUrl,
     std::nullopt},
    {"NoProxyIgnoresCase",
     {{"https_proxy", "http://p:1"}, {"no_proxy", "GoogleAPIs.COM."}},
     "https://OAuth2.googleapis.com./token",
     std::nullopt},
    {"NoProxyUpperCase",
     {{"https_proxy", "http://p:1"}, {"NO_PROXY", "googleapis.com"}},
     kHttpsUrl,
     std::nullopt},
    {"NoProxyLowerCaseComesFirst",
     {{"https_proxy", "http://p:1"}, {"no_proxy", "example.org"}, {"NO_PROXY", "googleapis.com"}},
     kHttpsUrl,
     ProxyOf("https_proxy", "p", "1")},
    {"NoProxyEmptyCountsAsUnset",
     {{"https_proxy", "http://p:1"}, {"no_proxy", ""}, {"NO_PROXY", "googleapis.com"}},
     kHttpsUrl,
     std::nullopt},
    {"NoProxyAddress",
     {{"https_proxy", "http://p:1"}, {"no_proxy", "10.1.2.3"}},
     "https://10.1.2.3/token",
     std::nullopt},
    {"NoProxyAddressIsNoSuffix",
     {{"https_proxy", "http://p:1"}, {"no_proxy", "1.2.3"}},
     "https://10.1.2.3/token",
     ProxyOf("https_proxy", "p", "1")},
    {"NoProxyIPv6InBrackets",
     {{"https_proxy", "http://p:1"}, {"no_proxy", "[FD00::1]"}},
     "https://[fd00::1]/token",
     std::nullopt},
    // A host that goes direct never reads the proxy's address.
    {"ExemptHostIgnoresABrokenProxy",
     {{"https_proxy", "socks5://p:1"}, {"no_proxy", "*"}},
     kHttpsUrl,
     std::nullopt},
};

class ProxyChoice : public ::testing::TestWithParam<Choice> {};

TEST_P(ProxyChoice, ChoosesAsTheVariablesSay) {
  const Choice& c = GetParam();
  auto target = ParsePostTarget(c.url);
  ASSERT_TRUE(target) << target.error().text;
  auto proxy = ChooseProxy(c.variables, target.value());
  ASSERT_TRUE(proxy) << proxy.error().text;
  EXPECT_EQ(proxy.value(), c.proxy);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProxyChoice, ::testing::ValuesIn(kChoices),
                         [](const auto& test) { return test.param.name; });

// A proxy address that cannot be used fails the request, naming the
// variable and never showing its value, which may hold a password.
TEST(ProxyChoice, RefusesAddressesThatAreNoHttpProxy) {
  struct Case {
    std::string value;
    std::string error;
  };
  const Case cases[] = {
      {"socks5://user:pw@p:1080",
       "https_proxy: unsupported proxy scheme \"socks5\": only http:// proxies are supported"},
      {"https://user:pw@p:443",
       "https_proxy: unsupported proxy scheme \"https\": only http:// proxies are supported"},
      {"http://user:pw@p:99999", "https_proxy: invalid proxy port \"99999\""},
      {"http://user:pw@p:0", "https_proxy: invalid proxy port \"0\""},
      {"http://user:pw@:3128", "https_proxy: no host in the proxy address"},
      {"http://user:p%ZZw@p:3128", "https_proxy: invalid proxy address: invalid"},
      {"http://user:pw@p q:3128", "https_proxy: invalid proxy address: leftover"},
  };
  auto target = ParsePostTarget(kHttpsUrl);
  ASSERT_TRUE(target);
  for (const auto& c : cases) {
    auto proxy = ChooseProxy({{"https_proxy", c.value}}, target.value());
    ASSERT_FALSE(proxy) << c.value;
    EXPECT_EQ(proxy.error().text, c.error) << c.value;
    EXPECT_EQ(proxy.error().text.find("pw"), std::string::npos);
  }
}

TEST(ProxyChoice, LoopbackHosts) {
  for (const char* host :
       {"localhost", "LOCALHOST", "localhost.", "127.0.0.1", "127.255.255.254", "::1", "::ffff:127.0.0.2"}) {
    EXPECT_TRUE(IsLoopbackHost(host)) << host;
  }
  for (const char* host : {"localhost.example", "my-localhost", "128.0.0.1", "0.0.0.0", "::", "::2",
                           "::ffff:10.0.0.1", "10.0.0.1", "oauth2.googleapis.com", ""}) {
    EXPECT_FALSE(IsLoopbackHost(host)) << host;
  }
}

}  // namespace
}  // namespace oauth::exchange
