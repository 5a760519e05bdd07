/*
 * Feeds hand-built callback requests straight to HandleCallback and RouteCallback and checks the
 * reply, the text on standard output, the token requests made and the outcome given to the flow.
 * The token endpoints are local test servers whose address goes in through TokenURL. The context's
 * FlowSignals joins the two ends: a reply's after_sent hands the outcome over and WaitForOutcome
 * takes it, so the tests that need it run after_sent on a second thread. The run's state is "good"
 * throughout, and a request must carry it to get as far as the exchange.
 */
#include "oauth/flow/callback_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <variant>

#include "support/fake_token_endpoint.h"
#include "support/loopback_server.h"

namespace oauth::flow {
namespace {

namespace http = boost::beast::http;

// The 11 is Beast's number for HTTP/1.1. The body stays empty; a caller that adds a form must also
// set its content type and call prepare_payload.
listener::HttpRequest Request(http::verb method, std::string target) {
  listener::HttpRequest request{method, target, 11};
  return request;
}

// A token endpoint's error reply reaches the terminal with its lines kept and
// its control sequences escaped.
TEST(CallbackHandler, WritesAFailedExchangeWithoutRawControls) {
  // The body mixes what must be escaped (ESC, BEL, and the bytes c2 9b, which are the control
  // U+009B in UTF-8) with a newline and a tab, which must come through as they are.
  testing_support::LoopbackServer provider([](const testing_support::RecordedRequest&) {
    return testing_support::CannedReply{
        400, {{"Content-Type", "text/plain"}}, "bad\x1b[2J\x1b]0;title\x07\n\tcode\xc2\x9b"};
  });
  auto settings = std::make_shared<OAuthSettings>();
  settings->TokenURL = provider.Url("/token");
  CallbackContext context{"good", settings, std::make_shared<exchange::ExchangeClient>(),
                          std::make_shared<FlowSignals>()};
  testing::internal::CaptureStdout();
  auto reply = HandleCallback(context, Request(http::verb::get, "/oauth/callback?state=good&code=c"));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(reply.response.result_int(), 307u);
  EXPECT_TRUE(out.starts_with("oauthoauthConfig.Exchange() failed with '")) << out;
  // The closing quote and newline are part of the match, so nothing may follow the last escaped
  // byte inside the quotes.
  EXPECT_NE(out.find("bad\\x1b[2J\\x1b]0;title\\x07\n\tcode\\xc2\\x9b'\n"), std::string::npos) << out;
  // Looks for raw bytes anywhere in the output, not just in the quoted reply.
  EXPECT_EQ(out.find_first_of("\x07\x1b\r"), std::string::npos) << out;
}

// What a callback leads to: the reply, the line on standard output, the
// codes exchanged, and what the flow is handed.
TEST(CallbackHandler, AnswersEachCallbackByWhatItBrings) {
  // The cases are filled by position, so each one spells out refresh_token, default or not, to
  // reach the fields after it.
  struct Case {
    std::string name;
    http::verb method;
    std::string target;
    std::string form;  // a form body, for a POST
    std::string refresh_token = "1//refresh";  // what the token endpoint sends for a good code
    unsigned status;
    std::string page;  // the page's banner, or the start of the redirect's body
    std::string out;
    std::vector<std::string> exchanged;
    std::string handed;  // "token R", "refused ERROR|DESCRIPTION", or "" for nothing
  };
  // The markup on both sides pins the whole banner text, so the same words elsewhere on the page
  // don't match.
  const std::string refused_page = ">Authorization not given</div>";
  const std::string redirect = "<a href=\"/\">";
  // clang-format off
  const Case cases[] = {
      {"consent refused", http::verb::get,
       "/oauth/callback?state=good&error=access_denied&error_description=The+user+denied+access", "",
       "1//refresh", 200, refused_page, "", {}, "refused access_denied|The user denied access"},
      {"an error beside a code", http::verb::get, "/oauth/callback?code=good&state=good&error=server_error",
       "", "1//refresh", 200, refused_page, "", {}, "refused server_error|"},
      {"an error in a form body", http::verb::post, "/oauth/callback?error=in_query",
       "state=good&error=access_denied", "1//refresh", 200, refused_page, "", {}, "refused access_denied|"},
      // Only the run's own state can end it.
      {"an error with a wrong state", http::verb::get, "/oauth/callback?state=bad&error=access_denied", "",
       "1//refresh", 307, redirect, "invalid oauth state, expected 'good', got 'bad'\n", {}, ""},
      {"an error without a state", http::verb::get, "/oauth/callback?error=access_denied", "", "1//refresh",
       307, redirect, "invalid oauth state, expected 'good', got ''\n", {}, ""},
      {"an empty error", http::verb::get, "/oauth/callback?state=good&error=&code=good", "", "1//refresh",
       200, ">Success!</div>", "", {"good"}, "token 1//refresh"},
      {"a code", http::verb::get, "/oauth/callback?state=good&code=good", "", "1//refresh", 200,
       ">Success!</div>", "", {"good"}, "token 1//refresh"},
      {"a token without a refresh token", http::verb::get, "/oauth/callback?state=good&code=good", "", "",
       200, ">No key was made</div>", "", {"good"}, "token "},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Endpoint and signals are new for each case, so the codes and the outcome seen below can't
    // come from an earlier one.
    testing_support::FakeTokenEndpoint provider;
    provider.SetRefreshToken(c.refresh_token);
    auto settings = std::make_shared<OAuthSettings>();
    settings->TokenURL = provider.TokenUrl();
    auto signals = std::make_shared<FlowSignals>();
    CallbackContext context{"good", settings, std::make_shared<exchange::ExchangeClient>(), signals};
    listener::HttpRequest request = Request(c.method, c.target);
    // In the POST case the state is in the form alone and the query carries a different error, so
    // the expected "access_denied" shows that the form's value wins over "in_query".
    if (!c.form.empty()) {
      request.set(http::field::content_type, "application/x-www-form-urlencoded");
      request.body() = c.form;
      // Sets Content-Length from the body, so it has to come after the body is assigned.
      request.prepare_payload();
    }

    testing::internal::CaptureStdout();
    auto reply = HandleCallback(context, request);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(reply.response.result_int(), c.status) << c.name;
    const std::string& body = reply.response.body();
    EXPECT_NE(body.find(c.page), std::string::npos) << c.name << ":\n" << body;
    if (c.status == 200) {
      EXPECT_EQ(reply.response[http::field::content_type], "text/html; charset=utf-8") << c.name;
      // "Success!" only when a key will be made.
      EXPECT_EQ(body.find("Success!") != std::string::npos, c.page == ">Success!</div>") << c.name;
    }
    // Compared whole: the cases answered with 200 must print nothing at all.
    EXPECT_EQ(out, c.out) << c.name;
    // An empty list is a check too: "an error beside a code" brings code=good, yet the code must
    // not be spent.
    EXPECT_EQ(provider.ExchangedCodes(), c.exchanged) << c.name;

    // Stays empty when there is no after_sent. A token without a refresh token gives "token "
    // instead, so the two cases can't be confused.
    std::string handed;
    if (reply.after_sent) {
      std::thread sender(reply.after_sent);  // a token waits until the flow takes it
      // Taking the outcome is what lets the sender finish, so this comes before the join; the
      // other way round, a token would leave both threads waiting.
      auto outcome = signals->WaitForOutcome();
      sender.join();
      if (auto* token = std::get_if<OAuthToken>(&outcome)) handed = "token " + token->RefreshToken;
      if (auto* refused = std::get_if<Refused>(&outcome)) {
        handed = "refused " + refused->error + "|" + refused->description;
      }
    }
    EXPECT_EQ(handed, c.handed) << c.name;
  }
}

// The pages of a run that ends without a key say so, and stay open to be read.
TEST(CallbackHandler, PagesWithoutAKeySayWhyAndDoNotCloseThemselves) {
  // TokenURL can stay unset for the refused callback, which makes no exchange. It is filled in
  // further down through this same pointer, which the context shares.
  auto settings = std::make_shared<OAuthSettings>();
  CallbackContext context{"good", settings, std::make_shared<exchange::ExchangeClient>(),
                          std::make_shared<FlowSignals>()};
  auto refused =
      HandleCallback(context, Request(http::verb::get, "/oauth/callback?state=good&error=access_denied"));
  EXPECT_NE(refused.response.body().find("The authorization was not given, so no key was made. The terminal "
                                         "where the program runs says why; you can close this window."),
            std::string::npos)
      << refused.response.body();
  // Without a script the page has nothing to close its window with. The tag is left open in the
  // search so that one with attributes is found as well.
  EXPECT_EQ(refused.response.body().find("<script"), std::string::npos);

  testing_support::FakeTokenEndpoint provider;
  provider.SetRefreshToken("");
  settings->TokenURL = provider.TokenUrl();
  // The same context serves again: the refused reply's after_sent was never run, so this token is
  // the first outcome its signals get.
  auto no_key = HandleCallback(context, Request(http::verb::get, "/oauth/callback?state=good&code=good"));
  EXPECT_NE(no_key.response.body().find("The token endpoint sent no refresh token, and the key is made from "
                                        "one, so no key was made. The terminal where the program runs says "
                                        "what to do; you can close this window."),
            std::string::npos)
      << no_key.response.body();
  EXPECT_EQ(no_key.response.body().find("<script"), std::string::npos);
  // The token still goes to the flow, which ends the run with the reason.
  std::thread sender(no_key.after_sent);
  // The value is dropped, but the wait is needed: the sender blocks until the token is taken, and
  // the join would hang.
  context.signals->WaitForOutcome();
  sender.join();
}

// Builds a separate context for each test, with its own client and signals.
CallbackContext ContextFor(const std::string& token_url) {
  auto settings = std::make_shared<OAuthSettings>();
  settings->TokenURL = token_url;
  return {"good", settings, std::make_shared<exchange::ExchangeClient>(), std::make_shared<FlowSignals>()};
}

// Anyone can send a megabyte of state, or make a token endpoint answer with
// a megabyte: each line stays short, its end marked, on one line or on the
// lines the reply had.
TEST(CallbackHandler, CutsOutsideValuesShortInItsLines) {
  // Each ESC is written as four characters, so uncut the line would run past four megabytes.
  testing_support::LoopbackServer provider([](const testing_support::RecordedRequest&) {
    return testing_support::CannedReply{
        400, {{"Content-Type", "text/plain"}}, "line one\n" + std::string(1 << 20, '\x1b')};
  });
  auto context = ContextFor(provider.Url("/token"));
  testing::internal::CaptureStdout();
  const std::string megabyte(1 << 20, '\x01');
  auto wrong = HandleCallback(context, Request(http::verb::get, "/oauth/callback?state=" + megabyte));
  // Both calls print into one capture, so the state line must come first and the exchange line
  // right after it.
  auto failed = HandleCallback(context, Request(http::verb::get, "/oauth/callback?state=good&code=c"));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(wrong.response.result_int(), 307u);
  EXPECT_EQ(failed.response.result_int(), 307u);
  std::string escapes;
  // 25 escapes of four characters make 100, the length at which the state is cut before the "..."
  // mark.
  for (int n = 0; n < 25; ++n) escapes += "\\x01";
  const std::string state_line = "invalid oauth state, expected 'good', got '" + escapes + "...'\n";
  // Fatal on failure, because the substr below throws if the output is shorter than the state
  // line.
  ASSERT_TRUE(out.starts_with(state_line)) << out.substr(0, 300);
  std::string exchange_line = out.substr(state_line.size());
  const std::string start = "oauthoauthConfig.Exchange() failed with '";
  EXPECT_TRUE(exchange_line.starts_with(start)) << exchange_line.substr(0, 300);
  EXPECT_NE(exchange_line.find("\nResponse: line one\n\\x1b"), std::string::npos)
      << exchange_line.substr(0, 300);
  // A whole escape stands before the mark, so the cut didn't split one.
  EXPECT_TRUE(exchange_line.ends_with("\\x1b...'\n")) << exchange_line.substr(exchange_line.size() - 50);
  // At most 1024 characters of message; the 5 are the "..." mark, the closing quote and the
  // newline.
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
  auto* answered = std::get_if<listener::RoutedReply>(&wrong);
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->response.result_int(), 307u);
  EXPECT_EQ(before, "invalid oauth state, expected 'good', got 'bad'\n");
  // Read after both calls, so it also shows that routing the right state sent nothing yet.
  EXPECT_TRUE(provider.Requests().empty());
  auto* work = std::get_if<listener::DeferredReply>(&right);
  ASSERT_TRUE(work);
  testing::internal::CaptureStdout();
  // The exchange runs inside this call, on the test's own thread, so its line lands in the second
  // capture.
  auto reply = (*work)();
  std::string after = testing::internal::GetCapturedStdout();
  EXPECT_EQ(reply.response.result_int(), 307u);
  EXPECT_FALSE(provider.Requests().empty());
  EXPECT_TRUE(after.starts_with("oauthoauthConfig.Exchange() failed with 'oauth2: cannot fetch token: 400"))
      << after;
}

}  // namespace
}  // namespace oauth::flow
