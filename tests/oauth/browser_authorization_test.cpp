// The browser authorization against the real listener on 127.0.0.1:14565,
// a loopback token endpoint and a fake xdg-open on PATH.
#include "oauth/browser_authorization.h"
#include "oauth/browser.h"
#include "oauth/flow_signals.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <filesystem>
#include <atomic>
#include <future>
#include <iostream>
#include <regex>
#include <thread>

#include "support/http_server.h"
#include "support/process.h"

namespace oauth {
namespace {

using namespace std::chrono_literals;
using testing_support::CannedReply;
using testing_support::HttpServer;
using testing_support::RecordedRequest;
using testing_support::SendRequest;

// True once the callback port can be bound again.
bool WaitUntilPortFree() {
  // Tries for about 5 s, 500 times 10 ms apart. The port is tested by really binding it, so a
  // listener of an earlier test that is still stopping makes the try fail and the loop go on.
  for (int i = 0; i < 500; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // Without this option, closed connections of an earlier test that linger in TIME_WAIT would
    // make the bind fail even though no listener is left.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kCallbackPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // The probe socket is closed before the result is looked at, since a probe left open would
    // itself hold the port against the flow.
    close(fd);
    if (free) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Runs the real flow with both of its outside partners replaced: the browser by a script that
// comes first on PATH, the provider by a loopback token endpoint. The test plays the user's part:
// it reads the state from the address the script noted and sends the callback requests itself. The
// callback port is fixed, so a test can start only when the one before has let go of it.
class BrowserAuthorization : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WaitUntilPortFree());
    // Kept as a copy, because the setenv below may invalidate the pointer that getenv returned.
    // TearDown puts this value back.
    old_path_ = std::getenv("PATH");
    setenv("PATH", (dir_.path() + ":" + old_path_).c_str(), 1);
    UseLauncherExitStatus(0);
    settings_->ClientID = "id";
    settings_->ClientSecret = "secret";
    settings_->Scopes = {"scope"};
    settings_->AuthURL = "https://auth.example/authorize";
    settings_->TokenURL = provider_.Url("/token");
  }
  void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }

  // The fake browser notes the address it was given and exits at once.
  void UseLauncherExitStatus(int status) {
    // The address is written before the script exits, so a test can read the state even when the
    // exit status reports a failure. printf with %s adds no newline, which lets the pattern in
    // WaitForState match a state at the very end.
    testing_support::WriteFile(dir_ / "xdg-open",
                               "#!/bin/sh\nprintf '%s' \"$1\" > '" + (dir_ / "address") +
                                   "'\nexit " + std::to_string(status) + "\n",
                               0755);
  }

  // Polls the noted address for up to about 10 s and returns the eight-character state of this
  // run, which a callback must carry to be accepted. If none appears, it records a failure and
  // returns an empty string; an ASSERT macro cannot be used here, as the function returns a value.
  std::string WaitForState() {
    for (int i = 0; i < 1000; ++i) {
      std::string address = testing_support::ReadFile(dir_ / "address");
      std::smatch match;
      // The state must be followed by "&" or the end of the text, and have all eight characters,
      // so an address read while it is cut short inside the state does not match and is read
      // again.
      if (std::regex_search(address, match, std::regex("[?&]state=([A-Za-z0-9]{8})(&|$)"))) {
        return match[1];
      }
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the browser was not opened";
    return "";
  }

  // The flow blocks until it has an outcome, so it runs on a thread of its own while the test
  // sends requests. The future's destructor waits for that thread: a test that leaves early
  // through an ASSERT still waits for the flow to end, at the latest through its time limit.
  std::future<console::Result<OAuthToken>> StartFlow(FlowTiming timing) {
    return std::async(std::launch::async, [this, timing] {
      return RunBrowserAuthorization(settings_, {}, timing);
    });
  }

  // Two short pauses, then the 20 s time limit that the log line reports and the 1 s limit for the
  // shutdown. Tests change only the field they are about.
  static FlowTiming Quick() { return {50ms, 300ms, 20s, 1s}; }

  testing_support::TempDir dir_;
  std::string old_path_;
  // Grants a token only when the posted form contains "code=good"; a callback with the right state
  // but another code, or none, thus ends in a failed exchange with status 400.
  HttpServer provider_{[](const RecordedRequest& request) {
    if (request.body.find("code=good") == std::string::npos) {
      return CannedReply{400, {{"Content-Type", "application/json"}}, R"({"error":"invalid_grant"})"};
    }
    return CannedReply{200, {{"Content-Type", "application/json"}},
                       R"({"access_token":"at","refresh_token":"rt"})"};
  }};
  // Shared with the flow, which fills in RedirectURL. Tests read it only after flow.get(), when
  // the flow's thread is done writing.
  std::shared_ptr<OAuthSettings> settings_ = std::make_shared<OAuthSettings>();
};

TEST_F(BrowserAuthorization, FailedCallbacksKeepWaitingUntilAGoodOne) {
  // Capturing starts before the flow, so that no line is missed. The callback handler's lines are
  // looked for in stdout, the flow's log lines, in other tests, in stderr.
  testing::internal::CaptureStdout();
  auto flow = StartFlow(Quick());
  std::string state = WaitForState();

  // The code is good, so only the state can cause the refusal. The encoded escape character %1B
  // must be decoded and then show up in the output as the four visible characters \x1b.
  auto wrong = SendRequest(kCallbackPort, "GET", "/oauth/callback?state=nope%1B&code=good");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 307u);
  EXPECT_EQ(wrong->headers["location"], "/");
  EXPECT_EQ(wrong->body, "<a href=\"/\">Temporary Redirect</a>.\n\n");
  ASSERT_TRUE(SendRequest(kCallbackPort, "GET", "/oauth/callback?code=good"));
  // The state is right but there is no code: the exchange is tried, the endpoint answers 400, and
  // the browser gets the same redirect as for a wrong state.
  auto bad_code = SendRequest(kCallbackPort, "GET", "/oauth/callback?state=" + state);
  ASSERT_TRUE(bad_code);
  EXPECT_EQ(bad_code->status, 307u);
  auto not_found = SendRequest(kCallbackPort, "GET", "/");
  ASSERT_TRUE(not_found);
  EXPECT_EQ(not_found->status, 404u);
  EXPECT_EQ(not_found->body, "404 page not found\n");

  // The form body wins over the query.
  auto good = SendRequest(kCallbackPort, "POST", "/oauth/callback?state=wrong",
                          "state=" + state + "&code=good", "application/x-www-form-urlencoded");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->status, 200u);
  EXPECT_EQ(good->headers["content-type"], "text/html; charset=utf-8");
  EXPECT_NE(good->body.find("Success!"), std::string::npos);
  EXPECT_NE(good->body.find("You are authenticated, you can now return to the program. This will auto-close"),
            std::string::npos);

  auto token = flow.get();
  ASSERT_TRUE(token) << token.error().text;
  EXPECT_EQ(token.value().RefreshToken, "rt");
  EXPECT_EQ(settings_->RedirectURL, "http://127.0.0.1:14565/oauth/callback");
  // The capture ends only after the port is free, so that the shutdown line looked for below has
  // been written.
  ASSERT_TRUE(WaitUntilPortFree());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("invalid oauth state, expected '" + state + "', got 'nope\\x1b'\n"), std::string::npos) << out;
  EXPECT_NE(out.find("invalid oauth state, expected '" + state + "', got ''\n"), std::string::npos);
  EXPECT_NE(out.find("oauthoauthConfig.Exchange() failed with 'oauth2: cannot fetch token: 400 Bad Request\n"
                     "Response: {\"error\":\"invalid_grant\"}'\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("Server gracefully stopped\n"), std::string::npos);
}

TEST_F(BrowserAuthorization, CallbackDuringThePauseIsHeldUntilTheFlowWaits) {
  auto timing = Quick();
  // Long enough to tell the cases apart: a page held back until the flow waits would take about
  // 1.5 s, well over the 1000 ms allowed below.
  timing.after_browser = 1500ms;
  auto flow = StartFlow(timing);
  std::string state = WaitForState();
  auto started = std::chrono::steady_clock::now();
  auto reply = SendRequest(kCallbackPort, "GET", "/oauth/callback?code=good&state=" + state);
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
  // The class of 20 characters stands for the logger's header, such as "2024/03/09 08:15:42 " with
  // its final space.
  const std::regex first_five_lines(
      "^[0-9: /]{20}You will now be taken to your browser for authentication or open the url below in a browser\\.\n"
      "[0-9: /]{20}https://auth\\.example/authorize\\?[^\n]*\n"
      "[0-9: /]{20}If you are opening the url manually on a different machine you will need to curl the result "
      "url on this machine manually\\.\n"
      "[0-9: /]{20}Authentication will be cancelled in 20 seconds\n");
  for (int run = 0; run < 5; ++run) {
    ASSERT_TRUE(WaitUntilPortFree());  // the last run's shutdown line is out by then
    // Otherwise WaitForState could return the state of the run before, and the callback would be
    // refused.
    std::filesystem::remove(dir_ / "address");
    testing::internal::CaptureStderr();
    auto flow = StartFlow(Quick());
    std::string state = WaitForState();
    auto reply = SendRequest(kCallbackPort, "GET", "/oauth/callback?code=good&state=" + state);
    auto token = flow.get();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(reply);
    ASSERT_TRUE(token);
    EXPECT_TRUE(std::regex_search(err, first_five_lines)) << "run " << run << ":\n" << err;
  }
}

TEST_F(BrowserAuthorization, FailedLauncherIsReportedAndManualCallbackCompletes) {
  // Any status but 0 counts as a failed launch; the script still notes the address, which stands
  // in for the user copying it by hand.
  UseLauncherExitStatus(3);
  testing::internal::CaptureStderr();
  auto flow = StartFlow(Quick());
  std::string state = WaitForState();
  // Longer than Quick's two pauses together, 50 ms + 300 ms, so the callback comes when the flow
  // should already be waiting.
  std::this_thread::sleep_for(400ms);
  ASSERT_TRUE(SendRequest(kCallbackPort, "GET", "/oauth/callback?code=good&state=" + state));
  auto token = flow.get();
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(token);
  EXPECT_NE(err.find("Failed to open browser, you MUST do the manual process.\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Authentication will be cancelled in 20 seconds\n"), std::string::npos);
}

TEST_F(BrowserAuthorization, TimesOutAndReportsAShutdownThatRunsOver) {
  auto timing = Quick();
  // Short enough to run out during the test, since no valid callback is ever sent.
  timing.time_limit = 1s;
  testing::internal::CaptureStderr();
  auto flow = StartFlow(timing);
  WaitForState();
  // A request that never finishes keeps the listener from stopping in time.
  int held = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kCallbackPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The blank line that ends the headers is left out, so the listener keeps waiting for the rest.
  // The size minus 1 leaves out the string's closing null.
  const char partial[] = "GET /oauth/callback HTTP/1.1\r\nHost: x\r\n";
  ASSERT_GT(write(held, partial, sizeof partial - 1), 0);

  // The flow is already running when this clock starts, so the check below asks for 1900 ms
  // instead of the full 1 s + 1 s.
  auto started = std::chrono::steady_clock::now();
  auto token = flow.get();
  auto waited = std::chrono::steady_clock::now() - started;
  // Closed only after the flow has returned; closing earlier would let the listener finish in time
  // and the overrun would not happen.
  close(held);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().text, "authentication timed out and was cancelled");
  EXPECT_GE(waited, 1900ms);  // the time limit, then the shutdown limit
  EXPECT_NE(err.find("Shutting down server...\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Auth server could not shutdown gracefully: context deadline exceeded\n"),
            std::string::npos)
      << err;
}

// Used on /proc/self/task, which has one entry for each thread of the process, and on
// /proc/self/fd, with one for each open descriptor. The descriptor that reads the folder is in
// every count, so it cancels out in comparisons.
size_t CountEntries(const char* folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

// Junk, not-found requests and wrong-state callbacks from many connections at
// once; a valid callback in the middle still completes the flow, and once the
// listener is gone no thread or descriptor of it is left.
TEST_F(BrowserAuthorization, ValidCallbackCompletesUnderALoadOfJunk) {
  // Both counts are taken before the flow starts, with the fixture already set up, so anything
  // above them later comes from the flow or its requests.
  size_t threads_before = CountEntries("/proc/self/task");
  size_t fds_before = CountEntries("/proc/self/fd");
  testing::internal::CaptureStdout();
  auto flow = StartFlow(Quick());
  std::string state = WaitForState();

  std::atomic<bool> stop{false};
  std::atomic<long> answered{0}, refused{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 16; ++c) {
    clients.emplace_back([&, c] {
      // Each client steps by 16 from its own number, so no two send the same n. As 16 leaves 1
      // when divided by 3, each goes through the three kinds in turn: client 0 has 0, 16, 32 with
      // remainders 0, 1, 2.
      for (long n = c; !stop; n += 16) {
        std::optional<testing_support::RawReply> reply;
        switch (n % 3) {
          case 0: reply = SendRequest(kCallbackPort, "GET", "/not/" + std::to_string(n)); break;
          case 1: reply = SendRequest(kCallbackPort, "GET", "/oauth/callback?state=wrong&code=good"); break;
          default: reply = SendRequest(kCallbackPort, "BREW", "/\x01junk", std::string(100, '\0')); break;
        }
        // The conditional picks the counter itself, not a copy; both are atomic because all 16
        // clients add to them.
        ++(reply ? answered : refused);
      }
    });
  }
  std::this_thread::sleep_for(1500ms);
  auto good = SendRequest(kCallbackPort, "GET", "/oauth/callback?code=good&state=" + state);
  auto token = flow.get();
  // The load goes on for half a second after the token, so requests also arrive while the listener
  // stops and after it is gone.
  std::this_thread::sleep_for(500ms);
  stop = true;
  for (auto& client : clients) client.join();
  // Ends the capture and drops the many wrong-state lines; only then can the summary below reach
  // the real output.
  testing::internal::GetCapturedStdout();

  ASSERT_TRUE(good);
  EXPECT_EQ(good->status, 200u);
  ASSERT_TRUE(token);
  EXPECT_EQ(token.value().RefreshToken, "rt");
  std::cout << "load: " << answered << " requests answered, " << refused << " refused after the stop\n";
  EXPECT_GT(answered, 100);

  ASSERT_TRUE(WaitUntilPortFree());
  size_t threads_after = 0, fds_after = 0;
  // Threads and descriptors may go a little after the port does, so the counts are read again for
  // up to about 5 s. The two extra descriptors allowed are the two ends of the one kept
  // connection, as client and endpoint share this process.
  for (int i = 0; i < 500; ++i) {
    threads_after = CountEntries("/proc/self/task");
    fds_after = CountEntries("/proc/self/fd");
    if (threads_after <= threads_before && fds_after <= fds_before + 2) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_LE(threads_after, threads_before);
  EXPECT_LE(fds_after, fds_before + 2);  // the token endpoint keeps its one connection
}

TEST(BrowserLauncher, FailsWhenNoLauncherIsOnThePath) {
  std::string path = std::getenv("PATH");
  setenv("PATH", "/nonexistent", 1);
  bool opened = OpenInBrowser("http://127.0.0.1:1/");
  // PATH is restored before the check, so later tests get it back whatever the result.
  setenv("PATH", path.c_str(), 1);
  EXPECT_FALSE(opened);
}

TEST(BrowserAuthorizationDeathTest, TakenPortEndsTheProcessBeforeTheBrowserOpens) {
  ASSERT_TRUE(WaitUntilPortFree());
  testing_support::TempDir dir;
  // A launch would leave the file "opened" behind. A file is needed because the flow runs in the
  // death test's child process, whose memory, PATH and sockets the parent does not share.
  testing_support::WriteFile(dir / "xdg-open", "#!/bin/sh\ntouch '" + (dir / "opened") + "'\n", 0755);
  EXPECT_EXIT(
      {
        setenv("PATH", (dir.path() + ":" + std::getenv("PATH")).c_str(), 1);
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;  // connections of earlier tests may linger in TIME_WAIT
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kCallbackPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0) {
          // A status of its own for a failed setup: 1 is what the flow's fatal line must give, and
          // 0 below would mean that the flow returned.
          std::_Exit(9);
        }
        auto settings = std::make_shared<OAuthSettings>();
        RunBrowserAuthorization(settings, {});
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1),
      "listen: listen tcp 127.0.0.1:14565: bind: address already in use\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "opened"));
}

// The stop is requested before anyone waits for it, so WaitForStop must remember it and return at
// once, and a second request must do no harm.
TEST(FlowSignals, StopCanBeRequestedTwiceAndLateSendersAreLetGo) {
  FlowSignals signals;
  signals.RequestStop();
  signals.RequestStop();
  signals.WaitForStop();
  // Sent from another thread because a sender may be held until WaitForOutcome takes what it sent;
  // on this thread that could hang the test.
  std::thread cancelled([&] { signals.SendCancelled(); });
  auto outcome = signals.WaitForOutcome();
  cancelled.join();
  EXPECT_TRUE(std::holds_alternative<Cancelled>(outcome));
  signals.SendToken({});  // the flow is over: returns at once
  signals.SendCancelled();
}

}  // namespace
}  // namespace oauth
