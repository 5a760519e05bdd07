#include "oauth/callback_handler.h"

#include <gtest/gtest.h>

#include "support/loopback_server.h"

namespace oauth {
namespace {

namespace http = boost::beast::http;

listener::HttpRequest Request(http::verb method, std::string target) {
  listener::HttpRequest request{method, target, 11};
  return request;
}

// A token endpoint's error reply reaches the terminal with its lines kept and
// its control sequences escaped.
TEST(CallbackHandler, WritesAFailedExchangeWithoutRawControls) {
  testing_support::LoopbackServer provider([](const testing_support::RecordedRequest&) {
    return testing_support::CannedReply{400, {{"Content-Type", "text/plain"}}, "bad\x1b[2J\x1b]0;title\x07\n\tcode\xc2\x9b"};
  });
  auto settings = std::make_shared<OAuthSettings>();
  settings->TokenURL = provider.Url("/token");
  CallbackContext context{"good", settings, std::make_shared<exchange::ExchangeClient>(), std::make_shared<FlowSignals>()};
  testing::internal::CaptureStdout();
  auto reply = HandleCallback(context, Request(http::verb::get, "/oauth/callback?state=good&code=c"));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(reply.response.result_int(), 307u);
  EXPECT_TRUE(out.starts_with("oauthoauthConfig.Exchange() failed with '")) << out;
  EXPECT_NE(out.find("bad\\x1b[2J\\x1b]0;title\\x07\n\tcode\\xc2\\x9b'\n"), std::string::npos) << out;
  EXPECT_EQ(out.find_first_of("\x07\x1b\r"), std::string::npos) << out;
}

}  // namespace
}  // namespace oauth
