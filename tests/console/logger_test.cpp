#include "console/logger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "console/process_exit.h"
#include "support/pipe.h"

namespace console {
namespace {

TEST(LineHeader, IsZeroPaddedLocalDateAndTime) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 9;
  t.tm_hour = 8;
  t.tm_min = 15;
  t.tm_sec = 42;
  EXPECT_EQ(LineHeader(t), "2024/03/09 08:15:42 ");
}

TEST(Format, FillsPlaceholdersInOrder) {
  EXPECT_EQ(Format("listen: %s\n", {"bind failed"}), "listen: bind failed\n");
  EXPECT_EQ(Format("%v and %s, 100%%", {"a", "b"}), "a and b, 100%");
  EXPECT_EQ(Format("no argument: %s", {}), "no argument: %s");
}

// Captures what a logger writes through a pipe.
class LoggerOutput : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pipe_.open()); }
  std::string Drain() {
    pipe_.CloseWriteEnd();
    return pipe_.ReadToEnd();
  }
  static std::string WithoutHeaders(const std::string& text) {
    return std::regex_replace(text, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )"), "");
  }
  testing_support::Pipe pipe_;
};

TEST_F(LoggerOutput, LineFormAlwaysAppendsOneNewline) {
  Logger logger(pipe_.write_end());
  logger.Line("plain");
  logger.Line("ends with newline\n");
  logger.Printf("listen: %s\n", {"reason"});
  logger.Printf("Authentication will be cancelled in %s seconds", {"120"});
  logger.Line("two\nlines");
  std::string out = Drain();
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d plain\n)")));
  EXPECT_EQ(WithoutHeaders(out),
            "plain\nends with newline\n\nlisten: reason\n"
            "Authentication will be cancelled in 120 seconds\ntwo\nlines\n");
}

TEST_F(LoggerOutput, LinesFromManyThreadsNeverMix) {
  Logger logger(pipe_.write_end());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&logger, t] {
      for (int i = 0; i < 50; ++i) logger.Line(std::string(200, static_cast<char>('a' + t)));
    });
  }
  std::string out;
  std::thread reader([&] { out = pipe_.ReadToEnd(); });
  for (auto& thread : threads) thread.join();
  pipe_.CloseWriteEnd();
  reader.join();
  std::regex whole_line(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (a{200}|b{200}|c{200}|d{200}))");
  size_t lines = 0, start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1, ++lines) {
    ASSERT_TRUE(std::regex_match(out.substr(start, end - start), whole_line)) << lines;
  }
  EXPECT_EQ(lines, 200u);
}

// Served by a thread of its own, as during the flow, the logger writes the
// same whole lines in the order given.
TEST_F(LoggerOutput, ServedLinesFromManyThreadsNeverMix) {
  auto logger = std::make_shared<Logger>(pipe_.write_end());
  std::thread([logger] { logger->ServeLines(); }).detach();
  while (!logger->Served()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::string out;
  std::thread reader([&] { out = pipe_.ReadToEnd(); });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&logger, t] {
      for (int i = 0; i < 50; ++i) {
        logger->Line(std::string(200, static_cast<char>('a' + t)) + std::to_string(i));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  logger->Line("last");
  EXPECT_TRUE(logger->WaitUntilWritten(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  pipe_.CloseWriteEnd();
  reader.join();
  std::regex whole_line(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ([a-d]){200}(\d+))");
  std::vector<int> next(4, 0);
  size_t lines = 0, start = 0;
  for (size_t end; lines < 200 && (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    ++lines;
    std::smatch match;
    std::string line = out.substr(start, end - start);
    ASSERT_TRUE(std::regex_match(line, match, whole_line)) << lines;
    int thread = match[1].str()[0] - 'a';
    EXPECT_EQ(std::stoi(match[2]), next[thread]++) << "thread " << thread;  // each thread's in its order
  }
  EXPECT_EQ(lines, 200u);
  EXPECT_EQ(WithoutHeaders(out.substr(start)), "last\n");
}

// What a death test wrote is exactly one header and the text. Matched with
// std::regex: the death tests' own expressions are a smaller language on
// Windows, without brackets or counts.
class IsOneLoggerLine : public ::testing::MatcherInterface<const std::string&> {
 public:
  explicit IsOneLoggerLine(std::string text) : text_(std::move(text)) {}
  bool MatchAndExplain(const std::string& out, ::testing::MatchResultListener*) const override {
    static const std::regex header(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
    constexpr size_t kHeaderSize = 20;
    return out.size() == kHeaderSize + text_.size() && std::regex_match(out.substr(0, kHeaderSize), header) &&
           out.compare(kHeaderSize, std::string::npos, text_) == 0;
  }
  void DescribeTo(std::ostream* os) const override {
    *os << "one logger line with the text \"" << text_ << "\"";
  }

 private:
  std::string text_;
};

::testing::Matcher<const std::string&> OneLoggerLine(std::string text) {
  return ::testing::MakeMatcher(new IsOneLoggerLine(std::move(text)));
}

TEST(LoggerDeathTest, FatalFormsLogAndExitWithStatusOne) {
  EXPECT_EXIT(Log().Fatalf("listen: %s\n", {"in use"}), ::testing::ExitedWithCode(1),
              OneLoggerLine("listen: in use\n"));
  EXPECT_EXIT(Log().Fatal("error text"), ::testing::ExitedWithCode(1), OneLoggerLine("error text\n"));
}

// The process-wide logger served by a thread of its own, as during the flow.
void ServeTheLogger() {
  std::thread([] { Log().ServeLines(); }).detach();
  while (!Log().Served()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Written by its caller or served, the fatal line is written before the
// end, and last.
TEST(LoggerDeathTest, NoLineFromAnotherThreadFollowsTheFatalOne) {
  auto busy_then_fatal = [](bool served) {
    if (served) ServeTheLogger();
    for (int t = 0; t < 4; ++t) {
      std::thread([] {
        for (;;) Log().Line("busy");
      }).detach();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Log().Fatal("the last line");
  };
  for (bool served : {false, true}) {
    // Each run is a process of its own, which takes a while under Wine.
    for (int run = 0; run < (served ? 5 : 30); ++run) {
      EXPECT_EXIT(busy_then_fatal(served), ::testing::ExitedWithCode(1), " the last line\n$") << served;
    }
  }
}

// The end of the process waits for the logger's queued lines.
TEST(LoggerDeathTest, TheEndWaitsForQueuedLines) {
  auto many_then_end = [] {
    ServeTheLogger();
    for (int n = 0; n < 2000; ++n) Log().Line("line " + std::to_string(n));
    EndProcess(0);
  };
  EXPECT_EXIT(many_then_end(), ::testing::ExitedWithCode(0), " line 1999\n$");
}

}  // namespace
}  // namespace console
