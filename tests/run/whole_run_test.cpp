// Whole runs of the built tool against a loopback provider, with a fake
// xdg-open that follows the authorization address in the background.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <thread>
#include <unistd.h>

#include "support/fake_token_endpoint.h"
#include "support/process.h"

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
    testing_support::WriteFile(dir_ / "work/config.yml",
                               "AuthURL: " + provider_.AuthUrl() + "\nTokenURL: " + provider_.TokenUrl() + "\n" + extra);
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
  EXPECT_NE(result.err.find("Authentication key has been written to file: \n./generatedKey\n"), std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("SECRET||||"), std::string::npos);  // not shown without -c
  // Offline access and the consent screen every time, so that a refresh token comes on every run.
  EXPECT_NE(result.err.find("access_type=offline&client_id=ID&prompt=consent&redirect_uri="), std::string::npos)
      << result.err;
  // A browser that stays open must not hold the callback port.
  std::string browser_fds = testing_support::ReadFile(dir_ / "browser-fds");
  EXPECT_NE(browser_fds, "");
  EXPECT_EQ(browser_fds.find("socket:"), std::string::npos) << browser_fds;
}

// The fake browser calls back during the pauses, before the flow waits. The
// timer's line is still the fourth logger line, before the key's lines,
// whether the key is written or its write ends the run. A few runs, since the
// race that lost it was lost only now and then.
TEST_F(WholeRun, TimerLineComesBeforeTheKeyLinesWithAQuickBrowser) {
  WriteConfig();
  const std::regex announced(
      "^[0-9: /]{20}You will now be taken to your browser for authentication or open the url below in a browser\\.\n"
      "[0-9: /]{20}http://127\\.0\\.0\\.1:[0-9]+/authorize\\?[^\n]*\n"
      "[0-9: /]{20}If you are opening the url manually on a different machine you will need to curl the result "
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
                                 (dir_ / "page.html") + "' \"$1\"\nexec sleep 1000 </dev/null >/dev/null 2>&1\n",
                             0755);
  WriteConfig();
  auto result = Run({"-clientKey", "ID", "-clientSecret", "SECRET"});
  // In a session of its own, it outlives the tool's process group.
  std::string browser = testing_support::ReadFile(dir_ / "browser.pid");
  if (!browser.empty()) kill(std::stoi(browser), SIGKILL);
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
  auto unwritten = Run({"-clientKey", "ID", "-clientSecret", "SECRET", "-filePath", "no/such/key", "-f=false"});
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
  EXPECT_NE(result.err.find("Authentication key has been written to file: \n/dev/stdout\n"), std::string::npos)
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
      result.err, std::regex("[0-9: /]{20}the token endpoint sent no refresh token, so no key was made and the "
                             "key file was left as it was; remove this app's access in your Google account "
                             "\\(Security, Third-party apps with account access\\) and run again\n$")))
      << result.err;
  EXPECT_EQ(result.err.find("Authentication key has been"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("SECRET||||"), std::string::npos) << result.err;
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
      std::regex("\n[0-9: /]{20}Warning: these requested scopes were not granted: "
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

  testing_support::WriteFile(dir_ / "work/config.yml", "ToFile: \"\\e]0;TITLE\\a\\e[2J\"\nToConsole: \"a\\nb\"\n");
  auto type_error = Run({"-clientKey", "ID", "-clientSecret", "S"});
  EXPECT_EQ(type_error.exit_status, 1);
  EXPECT_TRUE(std::regex_search(type_error.err,
                                std::regex("[0-9: /]{20}yaml: unmarshal errors:\n"
                                           "  line 1: cannot unmarshal !!str `\\\\x1b\\]0;TIT\\.\\.\\.` into bool\n"
                                           "  line 2: cannot unmarshal !!str `a\\\\x0ab` into bool\n$")))
      << type_error.err;

  const std::string work = "work\x1b]0;T\x07";
  mkdir((dir_ / work).c_str(), 0755);
  mkdir((dir_ / work + "/config.yml").c_str(), 0755);
  auto unreadable = Run({"-clientKey", "ID", "-clientSecret", "S"}, std::nullopt, work);
  EXPECT_EQ(unreadable.exit_status, 1);
  EXPECT_NE(unreadable.err.find("read " + (dir_ / "work\\x1b]0;T\\x07/config.yml") + ": is a directory\n"),
            std::string::npos)
      << unreadable.err;
  EXPECT_EQ(unreadable.err.find('\x1b'), std::string::npos);
}

TEST_F(WholeRun, BrokenSettingsFileEndsTheRunAfterTheQuestions) {
  testing_support::WriteFile(dir_ / "work/config.yml", "ClientID: [a, b]\nToFile: maybe\n");
  auto result = Run({});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.out.find("Please type the value for the setting 'ClientSecret'"), std::string::npos);
  EXPECT_TRUE(std::regex_search(result.err,
                                std::regex("^[0-9: /]{20}yaml: unmarshal errors:\n"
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
  if (access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  // Its own session, so that it outlives the tool long enough to dump the page;
  // the test stops it at the end.
  testing_support::WriteFile(
      dir_ / "bin/xdg-open",
      "#!/bin/sh\nsetsid /bin/sh -c 'echo $$ > \"$0\"; exec /usr/bin/chromium --headless --no-sandbox "
      "--disable-gpu --disable-background-networking --disable-component-update --disable-sync "
      "--no-first-run --user-data-dir=\"$1\" --virtual-time-budget=3000 --dump-dom \"$2\" > \"$3\" "
      "2>/dev/null' '" + (dir_ / "browser.pid") + "' '" + (dir_ / "profile") + "' \"$1\" '" +
          (dir_ / "dom.html") + "' &\nexit 0\n",
      0755);
  WriteConfig();
  auto result = Run({"-clientKey", "ID", "-clientSecret", "SECRET"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(testing_support::ReadFile(dir_ / "work/generatedKey"), "SECRET||||1//refresh");
  std::string dom;
  for (int i = 0; i < 300 && dom.find("</html>") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    dom = testing_support::ReadFile(dir_ / "dom.html");
  }
  // The key above proves the browser followed the redirect to the callback;
  // on a loaded machine its page dump can take longer than the wait.
  if (dom.empty()) GTEST_SKIP() << "the browser did not dump the page in time";
  EXPECT_NE(dom.find("Success!"), std::string::npos) << dom;
  EXPECT_NE(dom.find("You are authenticated, you can now return to the program. This will auto-close"),
            std::string::npos);
  std::string pid = testing_support::ReadFile(dir_ / "browser.pid");
  if (!pid.empty()) kill(-std::stoi(pid), SIGKILL);
}

}  // namespace
