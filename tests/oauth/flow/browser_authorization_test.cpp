// The browser authorization against the real listener on 127.0.0.1 and a
// port of the system's choosing, a loopback token endpoint and a fake
// xdg-open on PATH.
#include "oauth/flow/browser_authorization.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <future>
#include <iostream>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "oauth/flow/proof_key.h"
#include "support/address_space_posix.h"
#include "support/captured_output.h"
#include "support/environment_variable.h"
#include "support/eventually.h"
#include "support/fake_token_endpoint.h"
#include "support/loopback_client.h"
#include "support/process.h"
#include "support/sanitizers.h"
#include "support/send_request.h"

namespace oauth::flow {
namespace {

using namespace std::chrono_literals;
using testing_support::CapturedOutput;
using testing_support::Eventually;
using testing_support::SendRequest;

// What the fake browser was given: the run's state value and the port that
// the redirect address names.
struct Launch {
  std::string state;
  unsigned short port = 0;
};

class BrowserAuthorization : public ::testing::Test {
 protected:
  void SetUp() override {
    path_.emplace("PATH", dir_.path() + ":" + std::getenv("PATH"));
    UseLauncherExitStatus(0);
    settings_->ClientID = "id";
    settings_->ClientSecret = "secret";
    settings_->Scopes = {"scope"};
    settings_->AuthURL = "https://auth.example/authorize";
    settings_->TokenURL = provider_.TokenUrl();
  }

  // The fake browser notes the address it was given and exits at once.
  void UseLauncherExitStatus(int status) {
    testing_support::WriteFile(
        dir_ / "xdg-open",
        "#!/bin/sh\nprintf '%s' \"$1\" > '" + (dir_ / "address") + "'\nexit " + std::to_string(status) + "\n",
        0755);
  }

  // Waits until the fake browser was opened. The listener is bound by then.
  Launch WaitForBrowser() {
    const std::regex launched(
        "[?&]redirect_uri=http%3A%2F%2F127\\.0\\.0\\.1%3A([0-9]+)%2Foauth%2Fcallback&.*"
        "[?&]state=([A-Za-z0-9]{8})(&|$)");
    std::smatch match;
    std::string address;
    if (!Eventually([&] {
          address = testing_support::ReadFile(dir_ / "address");
          return std::regex_search(address, match, launched);
        })) {
      ADD_FAILURE() << "the browser was not opened: " << address;
      return {};
    }
    return {match[2], static_cast<unsigned short>(std::stoi(match[1]))};
  }

  std::future<base::Result<OAuthToken>> StartFlow(FlowOptions options) {
    return std::async(std::launch::async,
                      [this, options] { return RunBrowserAuthorization(settings_, {}, options); });
  }

  static FlowOptions Quick() {
    return {
        .port = 0, .before_browser = 50ms, .after_browser = 300ms, .time_limit = 20s, .shutdown_limit = 1s};
  }

  testing_support::TempDir dir_;
  std::optional<testing_support::EnvironmentVariable> path_;  // the fake browser first on PATH
  testing_support::FakeTokenEndpoint provider_;
  std::shared_ptr<OAuthSettings> settings_ = std::make_shared<OAuthSettings>();
};

TEST_F(BrowserAuthorization, FailedCallbacksKeepWaitingUntilAGoodOne) {
  CapturedOutput out(STDOUT_FILENO);
  auto flow = StartFlow(Quick());
  auto [state, port] = WaitForBrowser();

  auto wrong = SendRequest(port, "GET", "/oauth/callback?state=nope%1B&code=good");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 307u);
  EXPECT_EQ(wrong->headers["location"], "/");
  EXPECT_EQ(wrong->body, "<a href=\"/\">Temporary Redirect</a>.\n\n");
  ASSERT_TRUE(SendRequest(port, "GET", "/oauth/callback?code=good"));
  auto bad_code = SendRequest(port, "GET", "/oauth/callback?state=" + state);
  ASSERT_TRUE(bad_code);
  EXPECT_EQ(bad_code->status, 307u);
  // Token endpoint replies that cannot be used: each is reported, and the flow waits on.
  for (const char* code : {"garbage", "huge", "controls"}) {
    auto unusable = SendRequest(port, "GET", "/oauth/callback?state=" + state + "&code=" + code);
    ASSERT_TRUE(unusable) << code;
    EXPECT_EQ(unusable->status, 307u) << code;
  }
  auto not_found = SendRequest(port, "GET", "/");
  ASSERT_TRUE(not_found);
  EXPECT_EQ(not_found->status, 404u);
  EXPECT_EQ(not_found->body, "404 page not found\n");

  // The form body wins over the query; a bad escape costs only its own pair.
  auto good = SendRequest(port, "POST", "/oauth/callback?state=wrong", "state=" + state + "&x=%zz&code=good",
                          "application/x-www-form-urlencoded");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->status, 200u);
  EXPECT_EQ(good->headers["content-type"], "text/html; charset=utf-8");
  EXPECT_NE(good->body.find("Success!"), std::string::npos);
  EXPECT_NE(good->body.find("You are authenticated, you can now return to the program. This will auto-close"),
            std::string::npos);

  auto token = flow.get();
  ASSERT_TRUE(token) << token.error().text;
  EXPECT_EQ(token.value().RefreshToken, "1//refresh");
  EXPECT_EQ(settings_->RedirectURL, "http://127.0.0.1:" + std::to_string(port) + "/oauth/callback");
  EXPECT_TRUE(out.WaitFor("Server gracefully stopped\n"));
  std::string text = out.End();
  EXPECT_NE(text.find("invalid oauth state, expected '" + state + "', got 'nope\\x1b'\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("invalid oauth state, expected '" + state + "', got ''\n"), std::string::npos);
  EXPECT_NE(text.find("oauthoauthConfig.Exchange() failed with 'oauth2: cannot fetch token: 400 Bad Request\n"
                      "Response: {\"error\":\"invalid_grant\"}'\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("oauthoauthConfig.Exchange() failed with 'Post \"" + provider_.TokenUrl() +
                      "\": read reply: "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("oauthoauthConfig.Exchange() failed with '[json.exception.parse_error"),
            std::string::npos)
      << text;
  EXPECT_NE(
      text.find("oauthoauthConfig.Exchange() failed with 'oauth2: server response refresh_token holds the "
                "byte 0x1b, outside the printable ASCII that a token may hold'\n"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("Server gracefully stopped\n"), std::string::npos);
}

// The person clicks "Cancel" on the consent screen: the browser comes back
// with an error and the state. Nothing is exchanged, the browser is told,
// a red line names the error, and the flow fails at once. An error with a
// wrong state changes nothing, so no other program can end the run.
TEST_F(BrowserAuthorization, RefusedConsentEndsTheFlowAtOnceWithTheReason) {
  CapturedOutput out(STDOUT_FILENO);
  CapturedOutput captured_err(STDERR_FILENO);
  auto flow = StartFlow(Quick());
  auto [state, port] = WaitForBrowser();
  EXPECT_TRUE(captured_err.WaitFor("Authentication will be cancelled in 20 seconds\n"));

  auto wrong = SendRequest(port, "GET", "/oauth/callback?state=nope&error=access_denied");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 307u);
  EXPECT_EQ(flow.wait_for(300ms), std::future_status::timeout);

  // The description as a local program could send it: lines, tabs, escapes, and far too long.
  auto refused =
      SendRequest(port, "GET",
                  "/oauth/callback?error=access_denied&state=" + state +
                      "&error_description=The+user%0Adenied%09access%1B%5B2J" + std::string(500, 'x'));
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 200u);
  EXPECT_EQ(refused->headers["content-type"], "text/html; charset=utf-8");
  EXPECT_NE(refused->body.find(">Authorization not given</div>"), std::string::npos) << refused->body;
  auto token = flow.get();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().text,
            "the authorization was not given, so no key was made and the key file was left as it was");
  EXPECT_EQ(provider_.ExchangedCodes(), std::vector<std::string>{});

  std::string err = captured_err.End();
  const std::string line =
      "The authorization server answered with the error access_denied (The user\\x0adenied"
      "\\x09access\\x1b[2J" +
      std::string(65, 'x') + "...)\n";
  // The red line is the last, right after the timer's, behind its header.
  const std::string timer_line = "Authentication will be cancelled in 20 seconds\n";
  size_t timer = err.find(timer_line);
  ASSERT_NE(timer, std::string::npos) << err;
  EXPECT_EQ(err.substr(timer + timer_line.size() + 20), line) << err;
  EXPECT_EQ(out.End(), "invalid oauth state, expected '" + state + "', got 'nope'\n");
}

// A reply without a refresh token is still a token for the flow, but the
// browser is not told "Success!": no key will be made from it.
TEST_F(BrowserAuthorization, TokenWithoutARefreshTokenGetsThePageThatNoKeyWasMade) {
  provider_.SetRefreshToken("");
  auto flow = StartFlow(Quick());
  auto [state, port] = WaitForBrowser();
  auto reply = SendRequest(port, "GET", "/oauth/callback?code=good&state=" + state);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200u);
  EXPECT_NE(reply->body.find(">No key was made</div>"), std::string::npos) << reply->body;
  EXPECT_EQ(reply->body.find("Success!"), std::string::npos) << reply->body;
  auto token = flow.get();
  ASSERT_TRUE(token) << token.error().text;
  EXPECT_EQ(token.value().AccessToken, "at");
  EXPECT_EQ(token.value().RefreshToken, "");
}

TEST_F(BrowserAuthorization, CallbackDuringThePauseIsHeldUntilTheFlowWaits) {
  auto timing = Quick();
  timing.after_browser = 1500ms;
  auto flow = StartFlow(timing);
  auto [state, port] = WaitForBrowser();
  auto started = std::chrono::steady_clock::now();
  auto reply = SendRequest(port, "GET", "/oauth/callback?code=good&state=" + state);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1000ms);  // the page does not wait
  auto token = flow.get();
  ASSERT_TRUE(token);
  EXPECT_EQ(token.value().AccessToken, "at");
}

// A quick browser calls back during the pauses, so the token is ready before
// the flow waits; the timer's line must still be out, fifth, when the token
// comes back. A few runs, since the old race was lost only now and then.
TEST_F(BrowserAuthorization, TimerLineIsWrittenBeforeAnEarlyTokenIsReturned) {
  const std::regex first_five_lines(
      "^[0-9: /]{20}You will now be taken to your browser for authentication or open the url below in a "
      "browser\\.\n"
      "[0-9: /]{20}https://auth\\.example/authorize\\?[^\n]*\n"
      "[0-9: /]{20}If you are opening the url manually on a different machine you will need to curl the "
      "result "
      "url on this machine manually\\.\n"
      "[0-9: /]{20}Authentication will be cancelled in 20 seconds\n");
  for (int run = 0; run < 5; ++run) {
    std::filesystem::remove(dir_ / "address");
    CapturedOutput out(STDOUT_FILENO);
    CapturedOutput captured_err(STDERR_FILENO);
    auto flow = StartFlow(Quick());
    auto [state, port] = WaitForBrowser();
    auto reply = SendRequest(port, "GET", "/oauth/callback?code=good&state=" + state);
    auto token = flow.get();
    // The shutdown's logger line comes before this, and must not fall into the next run's lines.
    EXPECT_TRUE(out.WaitFor("Server gracefully stopped\n"));
    std::string err = captured_err.End();
    ASSERT_TRUE(reply);
    ASSERT_TRUE(token);
    EXPECT_TRUE(std::regex_search(err, first_five_lines)) << "run " << run << ":\n" << err;
  }
}

TEST_F(BrowserAuthorization, FailedLauncherIsReportedAndManualCallbackCompletes) {
  UseLauncherExitStatus(3);
  CapturedOutput captured_err(STDERR_FILENO);
  auto flow = StartFlow(Quick());
  auto [state, port] = WaitForBrowser();
  // Opened by hand once the flow waits.
  EXPECT_TRUE(captured_err.WaitFor("Authentication will be cancelled in 20 seconds\n"));
  ASSERT_TRUE(SendRequest(port, "GET", "/oauth/callback?code=good&state=" + state));
  auto token = flow.get();
  std::string err = captured_err.End();
  ASSERT_TRUE(token);
  EXPECT_NE(err.find("Failed to open browser, you MUST do the manual process.\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Authentication will be cancelled in 20 seconds\n"), std::string::npos);
}

// The address asks for offline access and the consent screen, with a proof
// key's challenge. Control characters of AuthURL are escaped in the address
// line, and the browser gets the address as built.
TEST_F(BrowserAuthorization, AddressLineShowsAuthUrlWithItsControlsEscaped) {
  settings_->AuthURL = "https://auth.example/auth\x1b]0;T\x07\x1b[2J?prompt=none&hd=x";
  CapturedOutput captured_err(STDERR_FILENO);
  auto flow = StartFlow(Quick());
  auto [state, port] = WaitForBrowser();
  ASSERT_TRUE(SendRequest(port, "GET", "/oauth/callback?code=good&state=" + state));
  ASSERT_TRUE(flow.get());
  std::string err = captured_err.End();
  const std::string address = testing_support::ReadFile(dir_ / "address");
  std::smatch challenge;
  ASSERT_TRUE(std::regex_search(address, challenge, std::regex("&code_challenge=([A-Za-z0-9_-]{43})&")))
      << address;
  const std::string parameters =
      "access_type=offline&client_id=id&code_challenge=" + challenge[1].str() +
      "&code_challenge_method=S256&prompt=consent&redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
      std::to_string(port) + "%2Foauth%2Fcallback&response_type=code&scope=scope&state=" + state;
  EXPECT_EQ(address, "https://auth.example/auth\x1b]0;T\x07\x1b[2J?hd=x&" + parameters);
  EXPECT_NE(err.find("https://auth.example/auth\\x1b]0;T\\x07\\x1b[2J?hd=x&" + parameters + "\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
}

// The token requests carry the verifier whose S256 challenge the address
// carries, and nothing else of the run does. The provider binds its code to
// the challenge of the last authorization request: a code that another
// program got with a challenge of its own is refused, one got through the
// run's address is exchanged.
TEST_F(BrowserAuthorization, CodeIsExchangedWithTheVerifierOfTheAddressChallenge) {
  settings_->AuthURL = provider_.AuthUrl();
  CapturedOutput out(STDOUT_FILENO);
  auto flow = StartFlow(Quick());
  auto [state, port] = WaitForBrowser();
  const std::string address = testing_support::ReadFile(dir_ / "address");
  std::smatch challenge;
  ASSERT_TRUE(std::regex_search(
      address, challenge, std::regex("[?&]code_challenge=([A-Za-z0-9_-]{43})&code_challenge_method=S256&")))
      << address;
  const std::string own = address.substr(address.find("/authorize"));
  // The challenge of the verifier in the example of RFC 7636.
  const std::string other = std::regex_replace(own, std::regex("code_challenge=[^&]*"),
                                               "code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  std::vector<unsigned> callback_statuses;
  for (const std::string& authorization : {other, own}) {
    auto redirect = SendRequest(provider_.port(), "GET", authorization);
    ASSERT_TRUE(redirect);
    ASSERT_EQ(redirect->status, 302u);
    const std::string location = redirect->headers["location"];
    auto callback = SendRequest(port, "GET", location.substr(location.find("/oauth/callback")));
    ASSERT_TRUE(callback) << location;
    callback_statuses.push_back(callback->status);
  }
  auto token = flow.get();
  ASSERT_TRUE(token) << token.error().text;
  EXPECT_EQ(callback_statuses, (std::vector<unsigned>{307u, 200u}));
  EXPECT_TRUE(out.WaitFor("Server gracefully stopped\n"));
  std::string text = out.End();
  EXPECT_NE(text.find("oauthoauthConfig.Exchange() failed with 'oauth2: cannot fetch token: 400 Bad Request\n"
                      "Response: {\"error\":\"invalid_grant\",\"error_description\":\"code_verifier does not "
                      "match\"}'\n"),
            std::string::npos)
      << text;

  // Both styles of the refused code, then the accepted one: one verifier.
  auto verifiers = provider_.ExchangedVerifiers();
  ASSERT_EQ(verifiers.size(), 3u);
  EXPECT_EQ(verifiers[1], verifiers[0]);
  EXPECT_EQ(verifiers[2], verifiers[0]);
  EXPECT_TRUE(std::regex_match(verifiers[0], std::regex("[A-Za-z0-9_-]{43}"))) << verifiers[0];
  auto expected = S256Challenge(verifiers[0]);
  ASSERT_TRUE(expected);
  EXPECT_EQ(expected.value(), challenge[1].str());
  EXPECT_EQ(address.find(verifiers[0]), std::string::npos);
}

// Whether or not a request outlasts the shutdown, the listener's line is
// out when the flow returns (the process ends right after that).
TEST_F(BrowserAuthorization, TimesOutAndReportsAShutdownThatRunsOver) {
  for (bool request_held : {true, false}) {
    std::filesystem::remove(dir_ / "address");
    auto timing = Quick();
    timing.time_limit = 1s;
    CapturedOutput out(STDOUT_FILENO);
    CapturedOutput captured_err(STDERR_FILENO);
    auto flow = StartFlow(timing);
    unsigned short port = WaitForBrowser().port;
    // A request that never finishes keeps the listener from stopping in time.
    std::optional<testing_support::LoopbackClient> held;
    if (request_held) {
      held.emplace(port);
      ASSERT_TRUE(held->connected());
      ASSERT_TRUE(held->Send("GET /oauth/callback HTTP/1.1\r\nHost: x\r\n"));
    }

    auto started = std::chrono::steady_clock::now();
    auto token = flow.get();
    auto waited = std::chrono::steady_clock::now() - started;
    std::string text = out.End();
    held.reset();
    std::string err = captured_err.End();
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().text, "authentication timed out and was cancelled");
    EXPECT_EQ(text, "Server gracefully stopped\n") << request_held;
    EXPECT_NE(err.find("Shutting down server...\n"), std::string::npos) << err;
    const std::string red_line = "Auth server could not shutdown gracefully: context deadline exceeded\n";
    if (request_held) {
      EXPECT_GE(waited, 1900ms);  // the time limit, then the shutdown limit
      EXPECT_NE(err.find(red_line), std::string::npos) << err;
    } else {
      EXPECT_EQ(err.find(red_line), std::string::npos) << err;
    }
  }
}

// A launcher that keeps running (a browser in the terminal, which waits for
// the callback's reply) does not hold the run: a callback during the wait
// for it ends that wait, and otherwise the run goes on after the wait, with
// no red line. The launcher is reaped once it ends.
TEST_F(BrowserAuthorization, LauncherThatKeepsRunningDoesNotHoldTheRun) {
  for (bool callback_during_wait : {true, false}) {
    std::filesystem::remove(dir_ / "address");
    std::filesystem::remove(dir_ / "launcher.pid");
    testing_support::WriteFile(dir_ / "xdg-open",
                               "#!/bin/sh\necho $$ > '" + (dir_ / "launcher.pid") +
                                   "'\nprintf '%s' \"$1\" > '" + (dir_ / "address") + "'\nexec sleep 1000\n",
                               0755);
    auto timing = Quick();
    // Waited out only when no callback comes.
    timing.browser_wait = callback_during_wait ? std::chrono::milliseconds(std::chrono::hours(1)) : 300ms;
    CapturedOutput captured_err(STDERR_FILENO);
    auto flow = StartFlow(timing);
    auto [state, port] = WaitForBrowser();
    if (!callback_during_wait) {
      EXPECT_TRUE(captured_err.WaitFor("Authentication will be cancelled in 20 seconds\n"));
    }
    auto reply = SendRequest(port, "GET", "/oauth/callback?code=good&state=" + state);
    auto token = flow.get();
    std::string err = captured_err.End();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200u);
    ASSERT_TRUE(token);
    EXPECT_EQ(token.value().RefreshToken, "1//refresh");
    EXPECT_EQ(err.find("Failed to open browser"), std::string::npos) << err;

    pid_t launcher = std::stoi(testing_support::ReadFile(dir_ / "launcher.pid"));
    EXPECT_EQ(kill(launcher, 0), 0);  // still running
    kill(launcher, SIGKILL);
    // Reaped: not even a zombie is left.
    EXPECT_TRUE(Eventually([&] { return kill(launcher, 0) != 0 && errno == ESRCH; })) << callback_during_wait;
  }
}

size_t CountEntries(const char* folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

// Junk, not-found requests and wrong-state callbacks from many connections at
// once; a valid callback in the middle still completes the flow, and once the
// listener is gone no thread or descriptor of it is left.
TEST_F(BrowserAuthorization, ValidCallbackCompletesUnderALoadOfJunk) {
  size_t threads_before = CountEntries("/proc/self/task");
  size_t fds_before = CountEntries("/proc/self/fd");
  CapturedOutput out(STDOUT_FILENO);
  auto flow = StartFlow(Quick());
  auto [state, port] = WaitForBrowser();

  std::atomic<bool> stop{false};
  std::atomic<long> answered{0}, refused{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 16; ++c) {
    clients.emplace_back([&, c, port = port] {
      for (long n = c; !stop; n += 16) {
        std::optional<testing_support::ReceivedReply> reply;
        switch (n % 3) {
          case 0: reply = SendRequest(port, "GET", "/not/" + std::to_string(n)); break;
          case 1: reply = SendRequest(port, "GET", "/oauth/callback?state=wrong&code=good"); break;
          default: reply = SendRequest(port, "BREW", "/\x01junk", std::string(100, '\0')); break;
        }
        ++(reply ? answered : refused);
      }
    });
  }
  // The good callback comes in the middle of the load, which goes on through the shutdown.
  EXPECT_TRUE(Eventually([&] { return answered > 100; }));
  auto good = SendRequest(port, "GET", "/oauth/callback?code=good&state=" + state);
  auto token = flow.get();
  EXPECT_TRUE(out.WaitFor("Server gracefully stopped\n"));
  EXPECT_TRUE(Eventually([&] { return refused > 0; }));
  stop = true;
  for (auto& client : clients) client.join();
  out.End();

  ASSERT_TRUE(good);
  EXPECT_EQ(good->status, 200u);
  ASSERT_TRUE(token);
  EXPECT_EQ(token.value().RefreshToken, "1//refresh");
  std::cout << "load: " << answered << " requests answered, " << refused << " refused after the stop\n";
  EXPECT_GT(answered, 100);

  // The console's two writers stay, for the process (console::LineQueue).
  size_t threads_after = 0, fds_after = 0;
  Eventually([&] {
    threads_after = CountEntries("/proc/self/task");
    fds_after = CountEntries("/proc/self/fd");
    return threads_after <= threads_before + 2 && fds_after <= fds_before + 2;
  });
  EXPECT_LE(threads_after, threads_before + 2);
  EXPECT_LE(fds_after, fds_before + 2);  // the token endpoint keeps its one connection
}

TEST(FlowOptions, ProgramListensOnTheCallbackPort) {
  EXPECT_EQ(FlowOptions{}.port, 14565);
  EXPECT_EQ(RedirectAddress(FlowOptions{}.port), "http://127.0.0.1:14565/oauth/callback");
}

TEST(StateValue, IsEightLettersOrDigitsNewForEveryRun) {
  std::set<std::string> seen;
  std::set<char> characters;
  for (int run = 0; run < 200; ++run) {
    std::string state = NewStateValue();
    ASSERT_EQ(state.size(), 8u);
    for (char c : state) {
      ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << state;
      characters.insert(c);
    }
    seen.insert(state);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_GT(characters.size(), 55u);  // 1,600 draws leave few of the 62 unseen
}

TEST(BrowserAuthorizationDeathTest, TakenPortEndsTheProcessBeforeTheBrowserOpens) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "xdg-open", "#!/bin/sh\ntouch '" + (dir / "opened") + "'\n", 0755);
  EXPECT_EXIT(
      {
        setenv("PATH", (dir.path() + ":" + std::getenv("PATH")).c_str(), 1);
        // Another program listens on the port first.
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
          std::_Exit(9);
        }
        auto settings = std::make_shared<OAuthSettings>();
        // Ends the process before it could return.
        (void)RunBrowserAuthorization(settings, {}, {.port = ntohs(address.sin_port)});
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1),
      "listen: listen tcp 127\\.0\\.0\\.1:[0-9]+: bind: address already in use\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "opened"));
}

using testing_support::kSanitized;

// The flow in a process with room for small allocations, not for a thread
// stack (2 or 8 MiB).
void RunFlowWithoutRoomForAThread() {
  auto settings = std::make_shared<OAuthSettings>();
  if (!testing_support::LimitAddressSpace()) std::_Exit(9);
  (void)RunBrowserAuthorization(settings, {}, {.port = 0});  // ends the process before it could return
  std::_Exit(0);
}

// A thread of the flow that cannot start (a limit on threads or on address
// space) ends the run with a logger line and the system's reason, not with
// an abort.
TEST(BrowserAuthorizationDeathTest, AThreadThatCannotStartEndsTheRunWithItsReason) {
  if (kSanitized) GTEST_SKIP() << "sanitizers reserve address space of their own";
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, no cached thread stacks
  EXPECT_EXIT(RunFlowWithoutRoomForAThread(), ::testing::ExitedWithCode(1),
              "start standard output thread: resource temporarily unavailable\n");
}

}  // namespace
}  // namespace oauth::flow
