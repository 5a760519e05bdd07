#include "console/logger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <thread>
#include <vector>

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
  void SetUp() override { ASSERT_EQ(pipe(fds_), 0); }
  void TearDown() override { close(fds_[0]); }
  std::string Drain() {
    close(fds_[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
    return out;
  }
  static std::string WithoutHeaders(const std::string& text) {
    return std::regex_replace(text, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )"), "");
  }
  int fds_[2];
};

TEST_F(LoggerOutput, LineFormAlwaysAppendsOneNewline) {
  Logger logger(fds_[1]);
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
  Logger logger(fds_[1]);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&logger, t] {
      for (int i = 0; i < 50; ++i) logger.Line(std::string(200, static_cast<char>('a' + t)));
    });
  }
  std::thread reader;
  std::string out;
  reader = std::thread([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
  });
  for (auto& thread : threads) thread.join();
  close(fds_[1]);
  reader.join();
  std::regex whole_line(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (a{200}|b{200}|c{200}|d{200}))");
  size_t lines = 0, start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1, ++lines) {
    ASSERT_TRUE(std::regex_match(out.substr(start, end - start), whole_line)) << lines;
  }
  EXPECT_EQ(lines, 200u);
}

TEST(LoggerDeathTest, FatalFormsLogAndExitWithStatusOne) {
  EXPECT_EXIT(Log().Fatalf("listen: %s\n", {"in use"}), ::testing::ExitedWithCode(1),
              "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} listen: in use\n$");
  EXPECT_EXIT(Log().Fatal("error text"), ::testing::ExitedWithCode(1),
              "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} error text\n$");
}

}  // namespace
}  // namespace console
