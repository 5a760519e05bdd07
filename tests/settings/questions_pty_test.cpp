// The questions on a real pseudo-terminal, driving the built tool.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "support/process.h"

namespace {

using namespace std::chrono_literals;

// The tool on the slave side of a new pseudo-terminal, in an empty folder.
class ToolOnTerminal {
 public:
  explicit ToolOnTerminal(std::vector<std::string> args) {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      chdir(dir_.path().c_str());
      setenv("NO_COLOR", "1", 1);
      std::vector<char*> argv;
      std::string tool = testing_support::ToolPath();
      argv.push_back(tool.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(tool.c_str(), argv.data());
      _exit(127);
    }
  }
  ~ToolOnTerminal() {
    if (!reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
  }

  // Reads until the text appears on the screen or time runs out.
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit = 5000ms) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (screen_.find(text, seen_) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      screen_.append(buffer, static_cast<size_t>(n));
    }
    seen_ = screen_.find(text, seen_) + text.size();
    return true;
  }
  void Type(const std::string& keys) { write(master_, keys.data(), keys.size()); }
  int ExitStatus() {
    int status = Wait();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int TermSignal() {
    int status = Wait();
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  void Signal(int signal_number) { kill(pid_, signal_number); }
  // The mode of the tool's terminal, read from its slave side.
  termios SlaveMode() const {
    termios mode{};
    int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
    tcgetattr(slave, &mode);
    close(slave);
    return mode;
  }
  const std::string& screen() const { return screen_; }

 private:
  int Wait() {
    if (!reaped_) {
      for (int i = 0; i < 500 && waitpid(pid_, &status_, WNOHANG) == 0; ++i) {
        char buffer[4096];
        read(master_, buffer, sizeof buffer);
        usleep(10000);
      }
      reaped_ = true;
    }
    return status_;
  }

  testing_support::TempDir dir_;
  bool reaped_ = false;
  int status_ = 0;
  int master_ = -1;
  pid_t pid_ = -1;
  std::string screen_;
  size_t seen_ = 0;
};

const std::string kClientIdQuestion =
    "\x1b[1;92m? \x1b[0m\x1b[1;99mPlease type the value for the setting 'ClientID' \x1b[0m"
    "\x1b[36m[? for help]\x1b[0m ";

TEST(QuestionsOnTerminal, HelpMaskedEchoAndCtrlCMovingOn) {
  ToolOnTerminal tool({"-filePath="});
  ASSERT_TRUE(tool.WaitFor(kClientIdQuestion));
  tool.Type("?\r");
  ASSERT_TRUE(tool.WaitFor("\x1b[36m? The provided type of 'ClientID' should be a secret of string.\x1b[0m"));
  ASSERT_TRUE(tool.WaitFor("Please type the value for the setting 'ClientID' \x1b[0m"));
  tool.Type("\x7f");  // Backspace on an empty line rings the bell
  ASSERT_TRUE(tool.WaitFor("\a"));
  tool.Type("abc\r");
  ASSERT_TRUE(tool.WaitFor("***\r"));  // the terminal adds its own CR before LF
  ASSERT_TRUE(tool.WaitFor("setting 'ClientSecret'"));
  tool.Type("\x03");  // Ctrl-C: a line break, then the next question
  ASSERT_TRUE(tool.WaitFor("\r"));
  ASSERT_TRUE(tool.WaitFor("\r\x1b[2K\x1b[1;92m? \x1b[0m\x1b[1;99mPlease type the value for the setting 'Filepath' "));
  tool.Type("my key\x04");  // Ctrl-D stores what was typed; the answer is redrawn in cyan
  ASSERT_TRUE(tool.WaitFor("'Filepath' \x1b[0m\x1b[36mmy key\x1b[0m\r"));
  // The secret stayed empty: the credential check ends the run.
  ASSERT_TRUE(tool.WaitFor("  -c\toutput generated key to console"));
  EXPECT_EQ(tool.ExitStatus(), 1);
}

// The terminal mode comes back when a question ends, and also when another
// process ends the tool with a signal while a question reads.
TEST(QuestionsOnTerminal, TerminalModeIsRestoredAfterTheQuestions) {
  struct Case {
    const char* how;
    int signal_number;  // 0: answer with Ctrl-C and let the run end
  };
  for (const Case& c : {Case{"Ctrl-C", 0}, Case{"SIGTERM", SIGTERM}, Case{"SIGHUP", SIGHUP},
                        Case{"SIGINT", SIGINT}}) {
    ToolOnTerminal tool({"-clientKey", "id"});
    auto before = tool.SlaveMode();
    ASSERT_TRUE(before.c_lflag & ECHO) << c.how;
    ASSERT_TRUE(tool.WaitFor("setting 'ClientSecret'")) << c.how;
    EXPECT_FALSE(tool.SlaveMode().c_lflag & (ECHO | ICANON)) << c.how;  // key by key while it reads
    if (c.signal_number == 0) {
      tool.Type("x\x03");
      EXPECT_EQ(tool.ExitStatus(), 1) << c.how;
    } else {
      tool.Signal(c.signal_number);
      EXPECT_EQ(tool.TermSignal(), c.signal_number) << c.how;  // ended the default way
    }
    auto after = tool.SlaveMode();
    EXPECT_EQ(after.c_lflag, before.c_lflag) << c.how;
    EXPECT_EQ(after.c_iflag, before.c_iflag) << c.how;
  }
}

TEST(QuestionsWithoutTerminal, DrawsTheQuestionsAndReadsNothing) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "answers", "id\rsecret\r");
  testing_support::ProcessOptions options;
  options.cwd = dir.path();
  options.stdin_file = dir / "answers";
  auto result = testing_support::RunProcess(testing_support::ToolPath(), options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, kClientIdQuestion +
                            "\x1b[1;92m? \x1b[0m\x1b[1;99mPlease type the value for the setting "
                            "'ClientSecret' \x1b[0m\x1b[36m[? for help]\x1b[0m ");
  EXPECT_TRUE(result.err.starts_with("  -c\toutput generated key to console\n"));
}

}  // namespace
