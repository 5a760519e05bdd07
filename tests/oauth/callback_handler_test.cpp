/*
 * Calls the callback handler directly with hand-made requests, without a listener or a browser.
 * Each context expects the state "good" and points its token address at a loopback provider that
 * answers 400, so the right state leads to a failed exchange and a wrong one never gets that far.
 * HandleCallback does everything before it returns, while RouteCallback may hand back work to be
 * run later. The replies and the lines captured from stdout are what is checked.
 */
#include "oauth/callback_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "support/loopback_server.h"

namespace oauth {
namespace {

namespace http = boost::beast::http;

listener::HttpRequest Request(http::verb method, std::string target) {
  // Beast writes the HTTP version as a number: 11 is HTTP/1.1.
  listener::HttpRequest request{method, target, 11};
  return request;
}

// A token endpoint's error reply reaches the terminal with its lines kept and
// its control sequences escaped.
TEST(CallbackHandler, WritesAFailedExchangeWithoutRawControls) {
  testing_support::LoopbackServer provider([](const testing_support::RecordedRequest&) {
    // The last two bytes, c2 9b, are the UTF-8 form of a control character above the ASCII range,
    // so escaping only the bytes below 0x20 would let it through.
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
  // Newline and tab stay as they are; escape, bell and both bytes of the last character come out
  // as visible \x text.
  EXPECT_NE(out.find("bad\\x1b[2J\\x1b]0;title\\x07\n\tcode\\xc2\\x9b'\n"), std::string::npos) << out;
  EXPECT_EQ(out.find_first_of("\x07\x1b\r"), std::string::npos) << out;
}

CallbackContext ContextFor(const std::string& token_url) {
  auto settings = std::make_shared<OAuthSettings>();
  settings->TokenURL = token_url;
  return {"good", settings, std::make_shared<exchange::ExchangeClient>(), std::make_shared<FlowSignals>()};
}

// Anyone can send a megabyte of state, or make a token endpoint answer with
// a megabyte: each line stays short, its end marked, on one line or on the
// lines the reply had.
TEST(CallbackHandler, CutsOutsideValuesShortInItsLines) {
  testing_support::LoopbackServer provider([](const testing_support::RecordedRequest&) {
    return testing_support::CannedReply{
        400, {{"Content-Type", "text/plain"}}, "line one\n" + std::string(1 << 20, '\x1b')};
  });
  auto context = ContextFor(provider.Url("/token"));
  testing::internal::CaptureStdout();
  // Each of these bytes takes four characters once escaped, so the cut has to count what is
  // written, not what came in.
  const std::string megabyte(1 << 20, '\x01');
  auto wrong = HandleCallback(context, Request(http::verb::get, "/oauth/callback?state=" + megabyte));
  auto failed = HandleCallback(context, Request(http::verb::get, "/oauth/callback?state=good&code=c"));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(wrong.response.result_int(), 307u);
  EXPECT_EQ(failed.response.result_int(), 307u);
  std::string escapes;
  // 25 escapes of four characters make the 100 characters kept of the state; the cut falls between
  // escapes, never inside one.
  for (int n = 0; n < 25; ++n) escapes += "\\x01";
  const std::string state_line = "invalid oauth state, expected 'good', got '" + escapes + "...'\n";
  ASSERT_TRUE(out.starts_with(state_line)) << out.substr(0, 300);
  // Both calls wrote into one capture, so the first line is taken off by its length to leave the
  // exchange's message.
  std::string exchange_line = out.substr(state_line.size());
  const std::string start = "oauthoauthConfig.Exchange() failed with '";
  EXPECT_TRUE(exchange_line.starts_with(start)) << exchange_line.substr(0, 300);
  EXPECT_NE(exchange_line.find("\nResponse: line one\n\\x1b"), std::string::npos)
      << exchange_line.substr(0, 300);
  EXPECT_TRUE(exchange_line.ends_with("\\x1b...'\n")) << exchange_line.substr(exchange_line.size() - 50);
  // At most 1024 characters of the error are kept; the 5 are the three dots, the closing quote and
  // the newline.
  EXPECT_LE(exchange_line.size(), start.size() + 1024 + 5);
}

// What any local program can send, a wrong state, is answered at once; only
// the run's state gets work for a worker, which exchanges the code.
TEST(CallbackHandler, AnswersAWrongStateAtOnceAndDefersTheExchange) {
  testing_support::LoopbackServer provider([](const testing_support::RecordedRequest&) {
    return testing_support::CannedReply{
        400, {{"Content-Type", "application/json"}}, R"({"error":"invalid_grant"})"};
  });
  auto context = ContextFor(provider.Url("/token"));
  testing::internal::CaptureStdout();
  auto wrong = RouteCallback(context, Request(http::verb::get, "/oauth/callback?state=bad&code=c"));
  auto right = RouteCallback(context, Request(http::verb::get, "/oauth/callback?state=good&code=c"));
  std::string before = testing::internal::GetCapturedStdout();
  // get_if gives null when the variant holds the other kind, so each pointer is asserted before it
  // is used.
  auto* answered = std::get_if<listener::RoutedReply>(&wrong);
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->response.result_int(), 307u);
  EXPECT_EQ(before, "invalid oauth state, expected 'good', got 'bad'\n");
  // The right state has been routed too by now, yet the provider has seen no request: routing
  // alone starts no exchange.
  EXPECT_TRUE(provider.Requests().empty());
  auto* work = std::get_if<listener::DeferredReply>(&right);
  ASSERT_TRUE(work);
  testing::internal::CaptureStdout();
  // Running the work on this thread, as a worker would, performs the exchange; its own capture
  // keeps this output apart from the routing's.
  auto reply = (*work)();
  std::string after = testing::internal::GetCapturedStdout();
  EXPECT_EQ(reply.response.result_int(), 307u);
  EXPECT_FALSE(provider.Requests().empty());
  EXPECT_TRUE(after.starts_with("oauthoauthConfig.Exchange() failed with 'oauth2: cannot fetch token: 400"))
      << after;
}

}  // namespace
}  // namespace oauth
