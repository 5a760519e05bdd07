// Whole runs of the built tool when things go wrong around it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <string_view>
#include <thread>
#include <vector>

#include "base/file_descriptor.h"
#include "support/eventually.h"
#include "support/fake_token_endpoint.h"
#include "support/loopback_client.h"
#include "support/process.h"
#include "support/sanitizers.h"
#include "support/send_request.h"

namespace {

using testing_support::FakeTokenEndpoint;
using testing_support::ProcessOptions;
using testing_support::TempDir;

using testing_support::kSanitized;
using testing_support::LoopbackClient;

// Connections to the callback port that each send `bytes` and then wait.
std::vector<std::unique_ptr<LoopbackClient>> HoldConnections(size_t count, const std::string& bytes) {
  std::vector<std::unique_ptr<LoopbackClient>> held;
  for (size_t n = 0; n < count; ++n) {
    auto connection = std::make_unique<LoopbackClient>(14565);
    if (!connection->connected()) {
      ADD_FAILURE() << "connection " << n << " failed";
      break;
    }
    if (!bytes.empty() && !connection->Send(bytes)) ADD_FAILURE() << "send failed";
    held.push_back(std::move(connection));
  }
  return held;
}

class FaultRun : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir((dir_ / "bin").c_str(), 0755);
    mkdir((dir_ / "work").c_str(), 0755);
    testing_support::WriteFile(dir_ / "work/config.yml", "TokenURL: " + provider_.TokenUrl() + "\n");
  }
  // The tool, or `wrapper` with its arguments and then the tool's path; the
  // tool's own arguments after the credentials; standard output read at
  // `stdout_pace` bytes a second (ProcessOptions).
  testing_support::ProcessResult Run(std::chrono::seconds timeout, std::vector<std::string> wrapper = {},
                                     const std::vector<std::string>& tool_args = {},
                                     std::optional<std::size_t> stdout_pace = std::nullopt) {
    ProcessOptions options;
    options.stdout_bytes_per_second = stdout_pace;
    std::string program = testing_support::ToolPath();
    if (!wrapper.empty()) {
      options.args.assign(wrapper.begin() + 1, wrapper.end());
      options.args.push_back(program);
      program = wrapper.front();
    }
    options.args.insert(options.args.end(), {"-clientKey", "ID", "-clientSecret", "SECRET"});
    options.args.insert(options.args.end(), tool_args.begin(), tool_args.end());
    options.cwd = dir_ / "work";
    options.env["PATH"] = dir_.path() + "/bin:" + std::string(std::getenv("PATH"));
    options.env["NO_COLOR"] = "1";
    options.timeout = timeout;
    return testing_support::RunProcess(program, options);
  }

  // The fake browser notes the address it was given; the test makes the callbacks.
  void NoteAddressInstead() {
    testing_support::WriteFile(dir_ / "bin/xdg-open",
                               "#!/bin/sh\nprintf '%s' \"$1\" > '" + (dir_ / "address") + "'\n", 0755);
  }

  // The fake browser first sends a callback of another state, then follows
  // the address to the provider, which sends it back with a code.
  void CallBackWrongFirstThenFollow() {
    testing_support::WriteFile(dir_ / "work/config.yml", "AuthURL: " + provider_.AuthUrl() +
                                                             "\nTokenURL: " + provider_.TokenUrl() + "\n");
    testing_support::WriteFile(
        dir_ / "bin/xdg-open",
        "#!/bin/sh\n(curl -s -o /dev/null 'http://127.0.0.1:14565/oauth/callback?state=other'; "
        "curl -s -L -o /dev/null \"$1\") &\n",
        0755);
  }

  // The run's state value, once the browser was opened.
  std::string WaitForState() {
    std::smatch match;
    std::string address;
    if (!testing_support::Eventually([&] {
          address = testing_support::ReadFile(dir_ / "address");
          return std::regex_search(address, match, std::regex("[?&]state=([A-Za-z0-9]{8})(&|$)"));
        })) {
      ADD_FAILURE() << "the browser was not opened: " << address;
      return "";
    }
    return match[1].str();
  }

  // Once the browser is opened, `count` connections that each send `bytes`
  // and wait, then the callback: it is answered and the key written. The
  // tool runs through `wrapper`, if any.
  void ExpectTheCallbackAmongHeldConnections(const std::string& bytes, std::vector<std::string> wrapper = {},
                                             size_t count = 256) {
    NoteAddressInstead();
    auto run = std::async(std::launch::async, [&] { return Run(std::chrono::seconds(60), wrapper); });
    std::string state = WaitForState();
    ASSERT_FALSE(state.empty());
    auto held = HoldConnections(count, bytes);
    auto good = testing_support::SendRequest(14565, "GET", "/oauth/callback?code=good&state=" + state);
    ExpectTheKey(good, run.get());
  }

  // The callback was answered with the success page, and the run ended with the key.
  void ExpectTheKey(const std::optional<testing_support::ReceivedReply>& good,
                    const testing_support::ProcessResult& result) {
    ASSERT_TRUE(good);
    EXPECT_EQ(good->status, 200u);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(testing_support::ReadFile(dir_ / "work/generatedKey"), "SECRET||||1//refresh");
  }

  TempDir dir_;
  FakeTokenEndpoint provider_;
};

// The lines of the garbage and the huge reply's failed exchanges.
void ExpectGarbageAndHugeRepliesReported(const std::string& out, const std::string& token_url) {
  EXPECT_NE(out.find("oauthoauthConfig.Exchange() failed with 'Post \"" + token_url + "\": read reply: "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("oauthoauthConfig.Exchange() failed with '[json.exception.parse_error"),
            std::string::npos)
      << out;
}

// The token endpoint answers garbage, then more than 1 MiB, then never:
// each failed callback is reported, the run waits on, and a good callback
// after them completes it, while the hanging exchange is still open.
TEST_F(FaultRun, BadTokenEndpointRepliesKeepTheRunWaitingForAGoodCallback) {
  NoteAddressInstead();
  auto run = std::async(std::launch::async, [this] { return Run(std::chrono::seconds(60)); });
  std::string state = WaitForState();
  ASSERT_FALSE(state.empty());
  const std::string callback = "/oauth/callback?state=" + state + "&code=";
  for (const char* code : {"garbage", "huge"}) {
    auto reply = testing_support::SendRequest(14565, "GET", callback + code);
    ASSERT_TRUE(reply) << code;
    EXPECT_EQ(reply->status, 307u) << code;
  }
  // Its exchange never ends; the process does not wait for it.
  std::thread hanging([&] { testing_support::SendRequest(14565, "GET", callback + "hang"); });
  EXPECT_TRUE(testing_support::Eventually([&] {
    auto codes = provider_.ExchangedCodes();
    return std::find(codes.begin(), codes.end(), "hang") != codes.end();
  }));
  auto good = testing_support::SendRequest(14565, "GET", callback + "good");
  auto result = run.get();
  hanging.join();
  ASSERT_TRUE(good);
  EXPECT_EQ(good->status, 200u);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(testing_support::ReadFile(dir_ / "work/generatedKey"), "SECRET||||1//refresh");
  ExpectGarbageAndHugeRepliesReported(result.out, provider_.TokenUrl());
  EXPECT_EQ(result.err.find("authentication timed out"), std::string::npos) << result.err;
}

// The same replies with no good callback: at the real time limit the open
// request outlasts the shutdown, and the run ends with status 1.
TEST_F(FaultRun, BadTokenEndpointKeepsTheRunWaitingUntilTheTimeLimit) {
  // The fake browser sends three callbacks with the run's state, one after the
  // other in the background, and reports a failed launch.
  testing_support::WriteFile(
      dir_ / "bin/xdg-open",
      "#!/bin/sh\nstate=$(printf '%s' \"$1\" | sed -n 's/.*[?&]state=\\([A-Za-z0-9]*\\).*/\\1/p')\n"
      "(for code in garbage huge hang; do curl -s -o /dev/null "
      "\"http://127.0.0.1:14565/oauth/callback?state=$state&code=$code\"; done &)\nexit 1\n",
      0755);
  auto result = Run(std::chrono::seconds(200));
  EXPECT_EQ(result.exit_status, 1) << result.err;
  ExpectGarbageAndHugeRepliesReported(result.out, provider_.TokenUrl());
  EXPECT_NE(result.out.find("Server gracefully stopped\n"), std::string::npos);
  for (const char* line : {"Failed to open browser, you MUST do the manual process.\n",
                           "Authentication will be cancelled in 120 seconds\n", "Shutting down server...\n",
                           "Auth server could not shutdown gracefully: context deadline exceeded\n"}) {
    EXPECT_NE(result.err.find(line), std::string::npos) << line << result.err;
  }
  EXPECT_TRUE(
      std::regex_search(result.err, std::regex("[0-9: /]{20}authentication timed out and was cancelled\n$")))
      << result.err;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "work/generatedKey"));
}

// Any local program can fill every connection slot with requests that
// stall: the callback still gets through, and the key is written.
TEST_F(FaultRun, StalledConnectionsDoNotKeepOutTheCallback) {
  ExpectTheCallbackAmongHeldConnections("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n");
}

// The tool with some of its descriptors set up as a shell would before
// starting it: `FD=gone` a pipe whose reader has already gone, `FD=>PATH` a
// file emptied, `FD=>>PATH` a file opened for appending. The signal of a
// closed pipe has its default action, as from a shell (Python ignores it).
std::vector<std::string> WithDescriptors(const std::string& setups) {
  return {"/usr/bin/python3", "-c",
          "import os, signal, sys\n"
          "signal.signal(signal.SIGPIPE, signal.SIG_DFL)\n"
          "for setup in sys.argv[1].split():\n"
          "    fd, _, target = setup.partition('=')\n"
          "    if target == 'gone':\n"
          "        r, w = os.pipe()\n"
          "        os.close(r)\n"
          "    else:\n"
          "        mode = os.O_APPEND if target.startswith('>>') else os.O_TRUNC\n"
          "        w = os.open(target.lstrip('>'), os.O_WRONLY | os.O_CREAT | mode, 0o644)\n"
          "    os.dup2(w, int(fd))\n"
          "    os.close(w)\n"
          "os.execv(sys.argv[2], sys.argv[2:])\n",
          setups};
}

// A reader that has gone (`| head -c0`, a closed terminal) kills no run: a
// line that cannot be written is dropped, and a key that cannot be written
// is told, with nothing left behind. The fake browser's callback of another
// state makes a line for standard output before the key is written.
TEST_F(FaultRun, ClosedPipesDoNotEndTheRun) {
  const std::string written = "Authentication key has been written to file: \n./generatedKey\n";
  struct Case {
    std::string descriptors;
    std::vector<std::string> tool_args;
    int status;
    std::string error;  // in standard error: the end of it when the run fails; "" when it is gone
  };
  const Case cases[] = {
      {"1=gone", {}, 0, written},
      {"2=gone", {}, 0, ""},
      {"1=gone 2=gone", {}, 0, ""},
      {"9=gone", {"-filePath", "/dev/fd/9"}, 1, " write /dev/fd/9: broken pipe\n"},
      {"1=gone", {"-filePath", "/dev/stdout"}, 1, " write /dev/stdout: broken pipe\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.descriptors + (c.tool_args.empty() ? "" : " " + c.tool_args.back()));
    std::filesystem::remove(dir_ / "work/generatedKey");
    CallBackWrongFirstThenFollow();
    auto result = Run(std::chrono::seconds(30), WithDescriptors(c.descriptors), c.tool_args);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, c.status) << result.err;
    if (c.error.empty()) {
      EXPECT_EQ(result.err, "");
    } else if (c.status == 0) {
      EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
    } else {
      EXPECT_TRUE(result.err.ends_with(c.error)) << result.err;
    }
    EXPECT_EQ(std::filesystem::exists(dir_ / "work/generatedKey"), c.status == 0);
    if (c.status == 0) {
      EXPECT_EQ(testing_support::ReadFile(dir_ / "work/generatedKey"), "SECRET||||1//refresh");
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "work")) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".generatedKey")) << entry.path();
    }
  }
}

// The key path names the tool's own standard output or error, redirected to
// a log: the key goes into that stream where it stands, appended where the
// shell opened it for appending, and the log is neither emptied nor replaced.
TEST_F(FaultRun, KeyPathOfTheToolsOwnStreamGoesIntoThatStream) {
  struct Case {
    std::string descriptors;
    std::string path;
    bool keeps_earlier;  // the log's earlier lines stay (opened for appending)
  };
  const Case cases[] = {
      {"1=>>log.txt", "/dev/stdout", true},
      {"1=>log.txt", "/dev/stdout", false},
      {"2=>>log.txt", "/dev/stderr", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.descriptors);
    const std::string log = dir_ / "work/log.txt";
    testing_support::WriteFile(log, "EARLIER LINE\n");
    struct stat before {};
    ASSERT_EQ(stat(log.c_str(), &before), 0);
    CallBackWrongFirstThenFollow();
    auto result = Run(std::chrono::seconds(30), WithDescriptors(c.descriptors), {"-filePath", c.path});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    std::string logged = testing_support::ReadFile(log);
    EXPECT_EQ(logged.starts_with("EARLIER LINE\n"), c.keeps_earlier) << logged;
    EXPECT_NE(logged.find("SECRET||||1//refresh"), std::string::npos) << logged;
    struct stat after {};
    ASSERT_EQ(stat(log.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_NE((c.path == "/dev/stderr" ? logged : result.err)
                  .find("Authentication key has been written to file: \n" + c.path + "\n"),
              std::string::npos);
  }
}

// In 1 GiB of address space, as containers and shared hosts allow, a crowd
// of connections during the pauses does not keep the flow's own threads
// from starting.
TEST_F(FaultRun, ConnectionsDuringThePausesInALimitedAddressSpace) {
  if (kSanitized) GTEST_SKIP() << "sanitizers reserve address space of their own";
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "prlimit is not installed";
  ExpectTheCallbackAmongHeldConnections("", {"/usr/bin/prlimit", "--as=1073741824"});
}

// Connections that send wrong-state callbacks without pause, each state
// `state_bytes` of control characters (four times as many once escaped),
// until the flood ends; a connection that is refused or closed is opened
// again.
class WrongStateFlood {
 public:
  WrongStateFlood(size_t connections, size_t state_bytes) {
    const std::string body = "state=" + std::string(state_bytes, '\x01');
    request_ =
        "POST /oauth/callback HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    for (size_t n = 0; n < connections; ++n) threads_.emplace_back([this] { Flood(); });
  }
  ~WrongStateFlood() {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
  }
  long answered() const { return answered_; }

 private:
  void Flood() {
    while (!stop_) {
      LoopbackClient client(14565);
      if (!client.connected()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      while (!stop_ && client.connected() && client.Send(request_) && client.ReadReply()) ++answered_;
    }
  }

  std::string request_;
  std::atomic<bool> stop_{false};
  std::atomic<long> answered_{0};
  std::vector<std::thread> threads_;
};

// Standard output a pipe read slowly (a terminal that falls behind) or not
// at all (a terminal paused with Ctrl-S) while a flood of wrong states
// comes: the callback still gets its key at once, well before the time
// limit, the lines that are written are whole and short, and the tool's
// memory stays bounded.
TEST_F(FaultRun, FloodOfWrongStatesWhileStandardOutputIsBehind) {
  for (size_t pace : {size_t{64} << 10, size_t{0}}) {
    std::filesystem::remove(dir_ / "address");
    std::filesystem::remove(dir_ / "work/generatedKey");
    NoteAddressInstead();
    auto run = std::async(std::launch::async, [&] { return Run(std::chrono::seconds(90), {}, {}, pace); });
    std::string state = WaitForState();
    ASSERT_FALSE(state.empty());
    // Megabytes for the memory; shorter ones for many lines, more than the
    // pipe and the queue hold (64 KiB each, some 900 lines), so that the
    // paused stream stops the writer.
    std::optional<WrongStateFlood> megabytes, many;
    megabytes.emplace(8, (size_t{1} << 20) - 64);
    many.emplace(24, size_t{4} << 10);
    EXPECT_TRUE(
        testing_support::Eventually([&] { return many->answered() > 1000; }, std::chrono::seconds(30)));
    auto sent = std::chrono::steady_clock::now();
    auto good = testing_support::SendRequest(14565, "GET", "/oauth/callback?code=good&state=" + state);
    auto answered = std::chrono::steady_clock::now() - sent;
    auto result = run.get();
    auto ended = std::chrono::steady_clock::now() - sent;
    long flooded = megabytes->answered() + many->answered();
    megabytes.reset();
    many.reset();

    SCOPED_TRACE("standard output at " + std::to_string(pace) + " bytes a second");
    ExpectTheKey(good, result);
    EXPECT_LT(ended, std::chrono::seconds(30)) << pace;  // the time limit is 120 s
    if (!kSanitized) {
      EXPECT_LT(result.peak_rss_kib, 128 << 10) << pace;
    }
    std::string escapes;
    for (int n = 0; n < 25; ++n) escapes += "\\x01";
    const std::string line = "invalid oauth state, expected '" + state + "', got '" + escapes + "...'";
    size_t lines = 0;
    for (size_t start = 0, end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string_view written(result.out.data() + start, end - start);
      if (written != "Server gracefully stopped") {
        ASSERT_EQ(written, line) << pace;
      }
      ++lines;
    }
    EXPECT_GT(lines, 0u);
    std::cout << "standard output at " << pace << " bytes a second: " << flooded << " wrong states answered, "
              << lines << " lines written; callback answered after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(answered).count()
              << " ms, run ended after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(ended).count() << " ms, peak "
              << result.peak_rss_kib / 1024 << " MiB\n";
  }
}

// Clients that ask for the largest reply the listener makes (a redirect
// with a long Location) after a long head, with more requests after it,
// and never read: what the tool holds for them stays bounded, and the
// callback gets through.
TEST_F(FaultRun, ClientsThatNeverReadHoldLittle) {
  NoteAddressInstead();
  auto run = std::async(std::launch::async, [&] { return Run(std::chrono::seconds(60)); });
  std::string state = WaitForState();
  ASSERT_FALSE(state.empty());
  const std::string redirect = "GET //x?" + std::string(8000, '&') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  std::string bytes = redirect + "Cookie: " + std::string(900 << 10, 'c') + "\r\n\r\n";
  for (int n = 0; n < 8; ++n) bytes += redirect + "\r\n";
  bytes += "GET / HTTP/1.1\r\n";
  std::vector<std::thread> senders;
  std::vector<std::unique_ptr<LoopbackClient>> held(256);
  for (int part = 0; part < 8; ++part) {
    senders.emplace_back([&, part] {
      for (int n = part; n < 256; n += 8) {
        held[n] = std::make_unique<LoopbackClient>(14565);
        held[n]->Send(bytes);  // refused part way, perhaps, when the shared bytes are spent
      }
    });
  }
  for (auto& sender : senders) sender.join();
  auto good = testing_support::SendRequest(14565, "GET", "/oauth/callback?code=good&state=" + state);
  auto result = run.get();
  ExpectTheKey(good, result);
  if (!kSanitized) {
    EXPECT_LT(result.peak_rss_kib, 128 << 10);
  }
  std::cout << "peak resident memory with 256 clients that never read: " << result.peak_rss_kib / 1024
            << " MiB\n";
}

// Raises this process's own descriptor limit, for the connections a test holds.
bool AllowDescriptors(rlim_t count) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= count) return true;
  if (limit.rlim_max < count) return false;
  limit.rlim_cur = count;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// With 256 descriptors and more idle connections than that, the listener
// keeps descriptors for the rest of the run, and a connection that cannot
// be accepted takes the slot of one that waits: the callback gets through
// and the key file is written.
TEST_F(FaultRun, IdleConnectionsBeyondTheDescriptorLimit) {
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "prlimit is not installed";
  if (!AllowDescriptors(2048)) GTEST_SKIP() << "this process cannot hold 600 connections";
  ExpectTheCallbackAmongHeldConnections("", {"/usr/bin/prlimit", "--nofile=256"}, 600);
}

// With next to no descriptors the listener cannot start, even its event
// loop: the run ends as for a busy port, with the reason, before the
// browser opens.
TEST_F(FaultRun, TooFewDescriptorsEndTheRunWithTheListenLine) {
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "prlimit is not installed";
  if (kSanitized) GTEST_SKIP() << "sanitizers open descriptors of their own";
  testing_support::WriteFile(dir_ / "bin/xdg-open", "#!/bin/sh\ntouch '" + (dir_ / "opened") + "'\n", 0755);
  for (int descriptors : {4, 5, 6}) {
    auto result =
        Run(std::chrono::seconds(30), {"/usr/bin/prlimit", "--nofile=" + std::to_string(descriptors)});
    EXPECT_EQ(result.exit_status, 1) << descriptors << ": " << result.err;
    EXPECT_TRUE(std::regex_search(
        result.err,
        std::regex("[0-9: /]{20}listen: listen tcp 127\\.0\\.0\\.1:14565: [a-z ]+: too many open files\n$")))
        << descriptors << ": " << result.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "opened"));
}

TEST_F(FaultRun, TakenCallbackPortEndsTheRunBeforeTheBrowserOpens) {
  testing_support::WriteFile(dir_ / "bin/xdg-open", "#!/bin/sh\ntouch '" + (dir_ / "opened") + "'\n", 0755);
  base::FileDescriptor taken(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int one = 1;
  setsockopt(taken.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(14565);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(taken.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(taken.get(), 1), 0);
  auto result = Run(std::chrono::seconds(30));
  taken.Close();
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(std::regex_search(
      result.err,
      std::regex("[0-9: /]{20}listen: listen tcp 127.0.0.1:14565: bind: address already in use\n$")))
      << result.err;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "opened"));
}

}  // namespace
