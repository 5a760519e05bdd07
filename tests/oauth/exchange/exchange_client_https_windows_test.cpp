// The token request over https through WinHTTP, against the provider that
// tests/windows/https_provider.py runs on the build machine. The fixture
// trusts its test root in the current user's store first.
#include "oauth/exchange/exchange_client.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace oauth::exchange {
namespace {

struct ProviderPorts {
  std::string trusted;
  std::string untrusted;
  std::string mismatched;
};

ProviderPorts ReadPorts() {
  ProviderPorts ports;
  std::ifstream file(BQ_AUTHKEY_HTTPS_PROVIDER "/ports");
  file >> ports.trusted >> ports.untrusted >> ports.mismatched;
  EXPECT_TRUE(file) << "no ports from the https provider";
  return ports;
}

// Certificates hold the name localhost: certificates for IP addresses are
// not accepted by WinHTTP under Wine.
std::string TokenUrl(const std::string& port) { return "https://localhost:" + port + "/token"; }

TEST(WinHttpsExchange, ACertificateFromATrustedRootForTheNameSucceeds) {
  ExchangeClient client;
  auto reply = client.Post(TokenUrl(ReadPorts().trusted),
                           {{"Content-Type", "application/x-www-form-urlencoded"}}, "code=c");
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply.value().status_text, "200 OK");
  EXPECT_EQ(reply.value().body, R"({"access_token":"at","token_type":"Bearer"})");
}

TEST(WinHttpsExchange, UntrustedOrMismatchedCertificatesAreRefused) {
  auto ports = ReadPorts();
  ExchangeClient client;
  for (const auto& port : {ports.untrusted, ports.mismatched}) {
    const std::string url = TokenUrl(port);
    auto reply = client.Post(url, {}, "code=c");
    ASSERT_FALSE(reply) << url;
    // Windows: ERROR_WINHTTP_SECURE_FAILURE (12175) with its text; Wine
    // gives ERROR_WINHTTP_SECURE_CHANNEL_ERROR (12157) and no text.
    const std::string prefix = "Post \"" + url + "\": ";
    const std::string& text = reply.error().text;
    EXPECT_TRUE(text == prefix + "a security error occurred" || text == prefix + "error 12175" ||
                text == prefix + "an error occurred in the secure channel support" ||
                text == prefix + "error 12157")
        << text;
  }
}

}  // namespace
}  // namespace oauth::exchange
