// Whole runs of the built tool against a loopback provider, with a fake
// xdg-open that follows the authorization address in the background.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>

#include "oauth/flow/proof_key.h"
#include "support/environment_variable.h"
#include "support/eventually.h"
#include "support/fake_token_endpoint.h"
#include "support/process.h"
#include "support/test_certificates_posix.h"
#include "support/tinyproxy_posix.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::RunProcess;
using testing_support::TempDir;

class WholeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake browser returns at once and makes its requests in the background:
    // the authorization endpoint redirects straight to the callback.
    testing_support::WriteFile(dir_ / "bin-xdg-open",
                               "#!/bin/sh\nls -l /proc/$$/fd > '" + (dir_ / "browser-fds") +
                                   "'\n(curl -s -L -o '" + (dir_ / "page.html") + "' \"$1\" &)\nexit 0\n",
                               0755);
    mkdir((dir_ / "bin").c_str(), 0755);
    rename((dir_ / "bin-xdg-open").c_str(), (dir_ / "bin/xdg-open").c_str());
    mkdir((dir_ / "work").c_str(), 0755);
  }

  void WriteConfig(const std::string& extra = "") {
    testing_support::WriteFile(dir_ / "work/config.yml", "AuthURL: " + provider_.AuthUrl() + "\nTokenURL: " +
                                                             provider_.TokenUrl() + "\n" + extra);
  }

  testing_support::ProcessResult Run(std::vector<std::string> args,
                                     std::optional<unsigned long> file_size_limit = std::nullopt,
                                     const std::string& work = "work") {
    ProcessOptions options;
    options.args = std::move(args);
    options.cwd = dir_ / work;
    options.env["PATH"] = dir_.path() + "/bin:" + std::string(std::getenv("PATH"));
    options.env["NO_COLOR"] = std::nullopt;
    options.timeout = std::chrono::seconds(30);
    options.file_size_limit = file_size_limit;
    return RunProcess(testing_support::ToolPath(), options);
  }

  // The page that the fake browser got, once it is whole: the tool may end
  // before the browser, which runs in the background, has written it all.
  std::string BrowserPage() {
    std::string page;
    testing_support::Eventually([&] {
      page = testing_support::ReadFile(dir_ / "page.html");
      return page.find("</p>") != std::string::npos;
    });
    return page;
  }

  // Headless Chromium as the browser, in a session of its own so that it
  // outlives the tool long enough to dump the page it shows; false when it
  // is not installed. The test's end stops it.
  bool UseHeadlessChromium() {
    if (access("/usr/bin/chromium", X_OK) != 0) return false;
    testing_support::WriteFile(
        dir_ / "bin/xdg-open",
        "#!/bin/sh\nsetsid /bin/sh -c 'echo $$ > \"$0\"; exec /usr/bin/chromium --headless --no-sandbox "
        "--disable-gpu --disable-background-networking --disable-component-update --disable-sync "
        "--no-first-run --user-data-dir=\"$1\" --virtual-time-budget=3000 --dump-dom \"$2\" > \"$3\" "
        "2>/dev/null' '" +
            (dir_ / "browser.pid") + "' '" + (dir_ / "profile") + "' \"$1\" '" + (dir_ / "dom.html") +
            "' &\nexit 0\n",
        0755);
    return true;
  }

  // The page as the browser shows it; empty when it was not dumped in time.
  std::string DumpedPage() {
    std::string dom;
    testing_support::Eventually(
        [&] {
          dom = testing_support::ReadFile(dir_ / "dom.html");
          return dom.find("</html>") != std::string::npos;
        },
        std::chrono::seconds(30));
    return dom;
  }

  // A browser that noted its process in browser.pid outlives the run: the
  // tool starts it in a session of its own. It goes with its process group.
  void TearDown() override {
    std::string browser = testing_support::ReadFile(dir_ / "browser.pid");
    if (!browser.empty()) kill(-std::stoi(browser), SIGKILL);
  }

  testing_support::FakeTokenEndpoint provider_;
  TempDir dir_;
};

TEST_F(WholeRun, WritesTheKeyFileWithOwnerOnlyAccess) {
  WriteConfig();
  auto result = Run({"-clientKey", "ID", "-clientSecret", "SECRET"});
  ASSERT_EQ(result.exit_status, 0) << result.err << result.out;
  EXPECT_EQ(testing_support::ReadFile(dir_ / "work/generatedKey"), "SECRET||||1//refresh");
  struct stat info {};
  ASSERT_EQ(stat((dir_ / "work/generatedKey").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NE(result.err.find("Authentication key has been written to file: \n./generatedKey\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("SECRET||||"), std::string::npos);  // not shown without -c
  // Offline access and the consent screen every time, so that a refresh token comes on every run;
  // the proof key's challenge.
  EXPECT_TRUE(
      std::regex_search(result.err, std::regex("access_type=offline&client_id=ID&code_challenge=[^&]+"
                                               "&code_challenge_method=S256&prompt=consent&redirect_uri=")))
      << result.err;
  // A browser that stays open must not hold the callback port.
  std::string browser_fds = testing_support::ReadFile(dir_ / "browser-fds");
  EXPECT_NE(browser_fds, "");
  EXPECT_EQ(browser_fds.find("socket:"), std::string::npos) << browser_fds;
}

// The proxy variables are read at start-up. The provider is on https, its
// token endpoint under a name that only the proxy resolves (to 127.0.0.1):
// the token request reaches it through a tunnel, while the fake browser
// goes to its authorization endpoint on 127.0.0.1 directly.
TEST_F(WholeRun, TokenRequestGoesThroughTheProxyOfTheEnvironment) {
  TempDir certificates;
  testing_support::MakeTestCertificates(certificates);
  testing_support::FakeTokenEndpoint provider(
      testing_support::TlsFiles{certificates / "proxied.crt", certificates / "leaf.key"});
  testing_support::TinyProxy proxy({.local_names = {testing_support::kProxiedName}});
  std::string token_url = provider.TokenUrl();
  token_url.replace(token_url.find("127.0.0.1"), 9, testing_support::kProxiedName);
  testing_support::WriteFile(dir_ / "work/config.yml",
                             "AuthURL: " + provider.AuthUrl() + "\nTokenURL: " + token_url + "\n");
  testing_support::EnvironmentVariable https_proxy("https_proxy", proxy.Url());
  testing_support::EnvironmentVariable no_proxy("no_proxy", "127.0.0.1");
  testing_support::EnvironmentVariable cert_file("SSL_CERT_FILE", certificates / "ca.crt");
  testing_support::EnvironmentVariable cert_dir("SSL_CERT_DIR", certificates / "no-such-dir");
  testing_support::EnvironmentVariable browser_roots("CURL_CA_BUNDLE", certificates / "ca.crt");
  auto result = Run({"-clientKey", "ID", "-clientSecret", "SECRET"});
  ASSERT_EQ(result.exit_status, 0) << result.err << result.out << proxy.Log();
  EXPECT_EQ(testing_support::ReadFile(dir_ / "work/generatedKey"), "SECRET||||1//refresh");
  EXPECT_EQ(provider.ExchangedCodes(), std::vector<std::string>{"4/good"});
  const std::string authority = token_url.substr(8, token_url.find("/token") - 8);
  EXPECT_NE(proxy.Log().find("CONNECT " + authority + " HTTP/1.1"), std::string::npos) << proxy.Log();
}

// Each run sends a challenge in the address and its verifier in the token
// request, which the provider checks as a server does: the run gets its key
// only when they match. Every run has a verifier of its own.
TEST_F(WholeRun, TokenRequestCarriesTheVerifierOfTheChallengeInTheAddress) {
  WriteConfig();
  const std::regex logged_challenge(
      "/authorize\\?[^\n]*&code_challenge=([A-Za-z0-9_-]{43})&code_challenge_method=S256&");
  std::vector<std::string> verifiers;
  for (int run = 0; run < 2; ++run) {
    auto result = Run({"-clientKey", "ID", "-clientSecret", "SECRET"});
    ASSERT_EQ(result.exit_status, 0) << result.err << result.out;
    EXPECT_EQ(testing_support::ReadFile(dir_ / "work/generatedKey"), "SECRET||||1//refresh");
    std::smatch challenge;
    ASSERT_TRUE(std::regex_search(result.err, challenge, logged_challenge)) << result.err;
    auto exchanged = provider_.ExchangedVerifiers();
    ASSERT_EQ(exchanged.size(), static_cast<size_t>(run + 1));
    auto expected = oauth::flow::S256Challenge(exchanged.back());
    ASSERT_TRUE(expected);
    EXPECT_EQ(expected.value(), challenge[1].str()) << exchanged.back();
    EXPECT_EQ(result.err.find(exchanged.back()), std::string::npos);  // the verifier is never shown
    verifiers.push_back(exchanged.back());
  }
  EXPECT_NE(verifiers[0], verifiers[1]);
}

// The fake browser calls back during the pauses, before the flow waits. The
// timer's line is still the fourth logger line, before the key's lines,
// whether the key is written or its write ends the run. A few runs, since the
// race that lost it was lost only now and then.
TEST_F(WholeRun, TimerLineComesBeforeTheKeyLinesWithAQuickBrowser) {
  WriteConfig();
  const std::regex announced(
      "^[0-9: /]{20}You will now be taken to your browser for authentication or open the url below in a "
      "browser\\.\n"
      "[0-9: /]{20}http://127\\.0\\.0\\.1:[0-9]+/authorize\\?[^\n]*\n"
      "[0-9: /]{20}If you are opening the url manually on a different machine you will need to curl the "
      "result "
      "url on this machine manually\\.\n"
      "[0-9: /]{20}Authentication will be cancelled in 120 seconds\n");
  // The write that fails: a key larger than the files the run may write.
  for (int run = 0; run < 6; ++run) {
    bool write_fails = run % 2 == 1;
    auto result = Run({"-clientKey", "ID", "-clientSecret", write_fails ? std::string(8192, 'S') : "SECRET",
                       "-filePath", "key"},
                      write_fails ? std::optional<unsigned long>(4096) : std::nullopt);
    EXPECT_EQ(result.exit_status, write_fails ? 1 : 0) << result.err;
    EXPECT_TRUE(std::regex_search(result.err, announced)) << "run " << run << ":\n" << result.err;
    EXPECT_NE(result.err.find(write_fails ? "write key: file too large\n"
                                          : "Authentication key has been written to file: \nkey\n"),
              std::string::npos)
        << result.err;
  }
}

// A browser in the terminal, such as xdg-open runs on a server: it fetches
// the address, follows it to the callback, and stays until the person
// quits it. The run neither waits for it nor reports a failed launch.
TEST_F(WholeRun, BrowserThatStaysInTheForegroundDoesNotHoldTheRun) {
  testing_support::WriteFile(dir_ / "bin/xdg-open",
                             "#!/bin/sh\necho $$ > '" + (dir_ / "browser.pid") + "'\ncurl -s -L -o '" +
                                 (dir_ / "page.html") +
                                 "' \"$1\"\nexec sleep 1000 </dev/null >/dev/null 2>&1\n",
                             0755);
  WriteConfig();
  auto result = Run({"-clientKey", "ID", "-clientSecret", "SECRET"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(testing_support::ReadFile(dir_ / "work/generatedKey"), "SECRET||||1//refresh");
  EXPECT_NE(testing_support::ReadFile(dir_ / "page.html").find("Success!"), std::string::npos);
  EXPECT_EQ(result.err.find("Failed to open browser"), std::string::npos) << result.err;
}

TEST_F(WholeRun, ShowsTheKeyWithCAndWritesNothingWithFFalse) {
  WriteConfig();
  auto result = Run({"-clientKey", "ID", "-clientSecret", "S%s", "-c", "-f=false"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // The listener's shutdown line, from its own thread, may fall between the two.
  EXPECT_TRUE(std::regex_search(result.err, std::regex("[0-9: /]{20}Authentication key has been generated\n"
                                                       "([0-9: /]{20}Shutting down server\\.\\.\\.\n)?"
                                                       "[0-9: /]{20}S%s\\|\\|\\|\\|1//refresh\n")))
      << result.err;
  EXPECT_EQ(testing_support::ReadFile(dir_ / "work/generatedKey"), "");
}

TEST_F(WholeRun, ReplacesAnExistingKeyAndKeepsItWhenTheWriteFails) {
  WriteConfig();
  testing_support::WriteFile(dir_ / "work/generatedKey", "old key that is longer than the new one");
  auto replaced = Run({"-clientKey", "ID", "-clientSecret", "SECRET"});
  ASSERT_EQ(replaced.exit_status, 0) << replaced.err;
  EXPECT_EQ(testing_support::ReadFile(dir_ / "work/generatedKey"), "SECRET||||1//refresh");

  // A write that fails half-way: a key larger than the files the run may
  // write (a limit that binds root as well).
  // The tool starts with the file size signal at its default action, and must not die of it.
  auto failed = Run({"-clientKey", "ID", "-clientSecret", std::string(8192, 'S')}, 4096);
  EXPECT_EQ(failed.signal, 0);
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_NE(failed.err.find("write ./generatedKey: file too large\n"), std::string::npos) << failed.err;
  EXPECT_EQ(testing_support::ReadFile(dir_ / "work/generatedKey"), "SECRET||||1//refresh");
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "work")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".generatedKey")) << entry.path();
  }
}

TEST_F(WholeRun, ReportsAKeyPathThatCannotBeWritten) {
  WriteConfig();
  mkdir((dir_ / "work/adir").c_str(), 0755);
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"no/such/key", "open no/such/key: no such file or directory\n"},
      {"adir", "open adir: is a directory\n"},
      {"key/", "open key/: is a directory\n"},
      {"no\x1b]0;T\x07/key", "open no\\x1b]0;T\\x07/key: no such file or directory\n"},
  };
  // Told before the address is shown and the browser opened, so that the
  // person does not consent for a key that cannot be written.
  for (const auto& c : cases) {
    auto result = Run({"-clientKey", "ID", "-clientSecret", "SECRET", "-filePath", c.path});
    EXPECT_EQ(result.exit_status, 1) << c.path;
    EXPECT_TRUE(std::regex_match(result.err, std::regex("[0-9: /]{20}[^\n]*\n"))) << result.err;
    EXPECT_TRUE(result.err.ends_with(c.message)) << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "browser-fds")) << "the browser was opened";
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "work/key"));
  // Without a key file, its path is not looked at.
  auto unwritten =
      Run({"-clientKey", "ID", "-clientSecret", "SECRET", "-filePath", "no/such/key", "-f=false"});
  EXPECT_EQ(unwritten.exit_status, 0) << unwritten.err;
}

// Standard output as the key file hands the key to another program through
// a pipe; /dev/stdout stays the system's link.
TEST_F(WholeRun, WritesTheKeyIntoStandardOutputWhenItIsAPipe) {
  WriteConfig();
  struct stat before {};
  ASSERT_EQ(lstat("/dev/stdout", &before), 0);
  auto result = Run({"-clientKey", "ID", "-clientSecret", "SECRET", "-filePath", "/dev/stdout"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.out.find("SECRET||||1//refresh"), std::string::npos) << result.out;
  EXPECT_NE(result.err.find("Authentication key has been written to file: \n/dev/stdout\n"),
            std::string::npos)
      << result.err;
  struct stat after {};
  ASSERT_EQ(lstat("/dev/stdout", &after), 0);
  EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// A key without a refresh token cannot work: nothing is shown or written,
// and a working key file stays as it was.
TEST_F(WholeRun, NoRefreshTokenEndsTheRunAndKeepsTheKeyFile) {
  provider_.SetRefreshToken("");
  WriteConfig("Filepath: out.key\n");
  testing_support::WriteFile(dir_ / "work/out.key", "SECRET||||working");
  auto result = Run({"-clientKey", "ID", "-clientSecret", "SECRET", "-filePath", "other.key", "-c"});
  EXPECT_EQ(result.exit_status, 1) << result.err;
  EXPECT_EQ(testing_support::ReadFile(dir_ / "work/out.key"), "SECRET||||working");
  EXPECT_TRUE(std::regex_search(
      result.err,
      std::regex("[0-9: /]{20}the token endpoint sent no refresh token, so no key was made and the "
                 "key file was left as it was; remove this app's access in your Google account "
                 "\\(Security, Third-party apps with account access\\) and run again\n$")))
      << result.err;
  EXPECT_EQ(result.err.find("Authentication key has been"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("SECRET||||"), std::string::npos) << result.err;
  // The browser is not told "Success!".
  std::string page = BrowserPage();
  EXPECT_NE(page.find(">No key was made</div>"), std::string::npos) << page;
  EXPECT_EQ(page.find("Success!"), std::string::npos) << page;
}

// The person clicks "Cancel" on the consent screen: the browser is told that
// no key was made, the run ends at once with the server's error, nothing is
// exchanged, and the key file stays as it was.
TEST_F(WholeRun, RefusedConsentEndsTheRunAtOnceAndKeepsTheKeyFile) {
  provider_.RefuseConsent("access_denied");
  WriteConfig();
  testing_support::WriteFile(dir_ / "work/generatedKey", "SECRET||||working");
  auto started = std::chrono::steady_clock::now();
  auto result = Run({"-clientKey", "ID", "-clientSecret", "SECRET"});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(result.exit_status, 1) << result.err;
  EXPECT_EQ(testing_support::ReadFile(dir_ / "work/generatedKey"), "SECRET||||working");
  EXPECT_EQ(provider_.ExchangedCodes(), std::vector<std::string>{});
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(std::regex_search(
      result.err,
      std::regex("\n[0-9: /]{20}Authentication will be cancelled in 120 seconds\n"
                 "[0-9: /]{20}The authorization server answered with the error access_denied\n"
                 "[0-9: /]{20}the authorization was not given, so no key was made and the key file "
                 "was left as it was\n$")))
      << result.err;
  std::string page = BrowserPage();
  EXPECT_NE(page.find(">Authorization not given</div>"), std::string::npos) << page;
}

// On the consent screen a scope can be unticked; the key is still made.
TEST_F(WholeRun, WarnsOfRequestedScopesThatWereNotGranted) {
  provider_.SetGrantedScope("email openid");
  WriteConfig("Scopes: \"https://www.googleapis.com/auth/bigquery,email,https://x.example/\\e[2J\"\n");
  auto result = Run({"-clientKey", "ID", "-clientSecret", "SECRET"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(testing_support::ReadFile(dir_ / "work/generatedKey"), "SECRET||||1//refresh");
  EXPECT_TRUE(std::regex_search(
      result.err,
      std::regex(
          "\n[0-9: /]{20}Warning: these requested scopes were not granted: "
          "https://www\\.googleapis\\.com/auth/bigquery https://x\\.example/\\\\x1b\\[2J\\. The key works "
          "without them; to include them, run again and allow all the access asked for on the consent "
          "screen\\.\n")))
      << result.err;
}

// Text from the command line and the settings file reaches the console with
// its control characters escaped, wherever it is shown.
TEST_F(WholeRun, OutsideTextIsShownWithItsControlsEscaped) {
  WriteConfig("Filepath: \"key\\e[31mred\"\n");
  auto written = Run({"-clientKey", "ID", "-clientSecret", "SECRET"});
  ASSERT_EQ(written.exit_status, 0) << written.err;
  EXPECT_EQ(testing_support::ReadFile(dir_ / "work/key\x1b[31mred"), "SECRET||||1//refresh");
  EXPECT_NE(written.err.find("Authentication key has been written to file: \nkey\\x1b[31mred\n"),
            std::string::npos)
      << written.err;

  testing_support::WriteFile(dir_ / "work/config.yml",
                             "ToFile: \"\\e]0;TITLE\\a\\e[2J\"\nToConsole: \"a\\nb\"\n");
  auto type_error = Run({"-clientKey", "ID", "-clientSecret", "S"});
  EXPECT_EQ(type_error.exit_status, 1);
  EXPECT_TRUE(std::regex_search(
      type_error.err, std::regex("[0-9: /]{20}yaml: unmarshal errors:\n"
                                 "  line 1: cannot unmarshal !!str `\\\\x1b\\]0;TIT\\.\\.\\.` into bool\n"
                                 "  line 2: cannot unmarshal !!str `a\\\\x0ab` into bool\n$")))
      << type_error.err;

  // The working folder's name in the fatal line: a line feed or a tab in it
  // cannot start a line of its own that looks like the logger's.
  const struct {
    std::string work;
    std::string shown;
  } folders[] = {
      {"work\x1b]0;T\x07", "work\\x1b]0;T\\x07"},
      {"c\nd\te", "c\\x0ad\\x09e"},
  };
  for (const auto& folder : folders) {
    mkdir((dir_ / folder.work).c_str(), 0755);
    mkdir((dir_ / folder.work + "/config.yml").c_str(), 0755);
    auto unreadable = Run({"-clientKey", "ID", "-clientSecret", "S"}, std::nullopt, folder.work);
    EXPECT_EQ(unreadable.exit_status, 1);
    EXPECT_TRUE(unreadable.err.ends_with("read " + (dir_ / folder.shown) + "/config.yml: is a directory\n"))
        << unreadable.err;
    EXPECT_EQ(std::count(unreadable.err.begin(), unreadable.err.end(), '\n'), 1) << unreadable.err;
    EXPECT_EQ(unreadable.err.find_first_of("\x1b\t"), std::string::npos) << unreadable.err;
  }
}

TEST_F(WholeRun, BrokenSettingsFileEndsTheRunAfterTheQuestions) {
  testing_support::WriteFile(dir_ / "work/config.yml", "ClientID: [a, b]\nToFile: maybe\n");
  auto result = Run({});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.out.find("Please type the value for the setting 'ClientSecret'"), std::string::npos);
  EXPECT_TRUE(
      std::regex_search(result.err, std::regex("^[0-9: /]{20}yaml: unmarshal errors:\n"
                                               "  line 1: cannot unmarshal !!seq into string\n"
                                               "  line 2: cannot unmarshal !!str `maybe` into bool\n$")))
      << result.err;
}

TEST_F(WholeRun, NullDocumentAsksForAllSixTextSettings) {
  testing_support::WriteFile(dir_ / "work/config.yml", "---\n");
  auto result = Run({"-clientKey", "ID"});
  EXPECT_EQ(result.exit_status, 1);
  for (const char* name : {"ClientID", "ClientSecret", "Scopes", "AuthURL", "TokenURL", "Filepath"}) {
    EXPECT_NE(result.out.find(std::string("setting '") + name + "'"), std::string::npos) << name;
  }
}

TEST_F(WholeRun, FolderNamedLikeTheSettingsFileIsAReadError) {
  mkdir((dir_ / "work/config.yml").c_str(), 0755);
  auto result = Run({"-clientKey", "ID", "-clientSecret", "S"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.err.find("read " + (dir_ / "work/config.yml") + ": is a directory\n"), std::string::npos)
      << result.err;
}

TEST_F(WholeRun, EndlessSettingsFileIsRefusedAfterTheQuestions) {
  ASSERT_EQ(symlink("/dev/zero", (dir_ / "work/config.yml").c_str()), 0);
  auto result = Run({"-clientKey", "ID"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.out.find("Please type the value for the setting 'ClientSecret'"), std::string::npos);
  EXPECT_TRUE(std::regex_search(
      result.err, std::regex("^[0-9: /]{20}read " + (dir_ / "work/config.yml") + ": larger than 1 MiB\n$")))
      << result.err;
}

TEST_F(WholeRun, RealBrowserShowsTheSuccessPage) {
  if (!UseHeadlessChromium()) GTEST_SKIP() << "chromium is not installed";
  WriteConfig();
  auto result = Run({"-clientKey", "ID", "-clientSecret", "SECRET"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(testing_support::ReadFile(dir_ / "work/generatedKey"), "SECRET||||1//refresh");
  std::string dom = DumpedPage();
  // The key above proves the browser followed the redirect to the callback;
  // on a loaded machine its page dump can take longer than the wait.
  if (dom.empty()) GTEST_SKIP() << "the browser did not dump the page in time";
  EXPECT_NE(dom.find("Success!"), std::string::npos) << dom;
  EXPECT_NE(dom.find("You are authenticated, you can now return to the program. This will auto-close"),
            std::string::npos);
}

// The run ends as soon as the refusal page is sent; the browser still shows it.
TEST_F(WholeRun, RealBrowserShowsThatTheAuthorizationWasNotGiven) {
  if (!UseHeadlessChromium()) GTEST_SKIP() << "chromium is not installed";
  provider_.RefuseConsent("access_denied");
  WriteConfig();
  auto result = Run({"-clientKey", "ID", "-clientSecret", "SECRET"});
  ASSERT_EQ(result.exit_status, 1) << result.err;
  ASSERT_NE(result.err.find("answered with the error access_denied\n"), std::string::npos) << result.err;
  std::string dom = DumpedPage();
  if (dom.empty()) GTEST_SKIP() << "the browser did not dump the page in time";
  EXPECT_NE(dom.find(">Authorization not given</div>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("The authorization was not given, so no key was made."), std::string::npos) << dom;
  EXPECT_EQ(dom.find("Success!"), std::string::npos) << dom;
}

}  // namespace
