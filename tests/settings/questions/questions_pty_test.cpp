// The questions on a real pseudo-terminal, driving the built tool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/process.h"
#include "support/sanitizers.h"
#include "support/screen_model.h"
#include "support/tool_on_terminal.h"
#include "wrapped_rows.h"

namespace {

using namespace std::chrono_literals;
using settings::questions::Wrapped;
using testing_support::Start;
using testing_support::ToolOnTerminal;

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
  ASSERT_TRUE(tool.WaitFor(
      "\r\x1b[2K\x1b[1;92m? \x1b[0m\x1b[1;99mPlease type the value for the setting 'Filepath' "));
  tool.Type("my key\x04");  // Ctrl-D stores what was typed; the answer is redrawn in cyan
  ASSERT_TRUE(tool.WaitFor("'Filepath' \x1b[0m\x1b[36mmy key\x1b[0m\r"));
  // The secret stayed empty: the credential check ends the run.
  ASSERT_TRUE(tool.WaitFor("  -c\toutput generated key to console"));
  EXPECT_EQ(tool.ExitStatus(), 1);
}

std::vector<std::string> operator+(std::vector<std::string> first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

std::vector<std::string> FirstRows(std::vector<std::string> rows, size_t count) {
  rows.resize(std::min(rows.size(), count));
  return rows;
}

std::string Repeat(const std::string& text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

std::string QuestionLine(const std::string& setting) {
  return "? Please type the value for the setting '" + setting + "' [? for help] ";
}

// At 80 columns long answers wrap. Editing across the rows, and the text
// answer's own line, start from the question's first row: nothing of the
// question is left above the answer line.
TEST(QuestionsOnTerminal, LongAnswersWrapAndAreRedrawnFromTheQuestionsFirstRow) {
  ToolOnTerminal tool({"-filePath="}, Start::Alone, 80);
  ASSERT_TRUE(tool.WaitFor(kClientIdQuestion));
  tool.Type(std::string(72, 'i') + "\r");
  ASSERT_TRUE(tool.WaitFor("setting 'ClientSecret'"));
  tool.Type("\x03");
  ASSERT_TRUE(tool.WaitFor("setting 'Filepath' \x1b[0m\x1b[36m[? for help]\x1b[0m "));
  // 25 characters (and two C1 controls, ignored), the last 8 on the second
  // row; ten steps back, into the first row; one character out, one in; to
  // the end and one more.
  tool.Type("abcdefghijklm\xc2\x9bnopqrstuvw\xc2\x85xy");
  ASSERT_TRUE(tool.WaitFor("y"));
  tool.Type(Repeat("\x1b[D", 10) + "\x7fZ\x1b[F!\r");
  ASSERT_TRUE(tool.WaitFor("!\x1b[0m"));
  EXPECT_EQ(FirstRows(tool.Shown().Rows(), 4),
            Wrapped(QuestionLine("ClientID") + std::string(72, '*'), 80) +
                Wrapped(QuestionLine("ClientSecret"), 80) +
                Wrapped("? Please type the value for the setting 'Filepath' abcdefghijklmnZpqrstuvwxy!", 80));
  EXPECT_EQ(tool.ExitStatus(), 1);  // the secret stayed empty
}

// At 40 columns the help line and the question both take two rows; asking
// for help again replaces both, and nothing of the first drawing is left.
TEST(QuestionsOnTerminal, HelpOnANarrowTerminalReplacesTheWholeQuestion) {
  ToolOnTerminal tool({"-clientSecret", "s"}, Start::Alone, 40);
  ASSERT_TRUE(tool.WaitFor(kClientIdQuestion));
  const auto expected = Wrapped("? The provided type of 'ClientID' should be a secret of string.", 40) +
                        Wrapped("? Please type the value for the setting 'ClientID' ", 40);
  for (int time = 0; time < 2; ++time) {
    tool.Type("?\r");
    ASSERT_TRUE(tool.WaitFor("'ClientID' \x1b[0m"));
    auto shown = tool.Shown();
    EXPECT_EQ(shown.Rows(), expected) << time;
    EXPECT_EQ(shown.CursorRow(), 3u) << time;
    EXPECT_EQ(shown.CursorColumn(), 11u) << time;  // after the blank that ends the message
  }
  // Ctrl-C with the cursor back on the question's row: the line break
  // comes after the answer's last row, so the option listing that ends the
  // run starts below it.
  tool.Type(std::string(35, 's') + Repeat("\x1b[D", 10) + "\x03");
  ASSERT_TRUE(tool.WaitFor("  -c\toutput generated key to console"));
  const std::vector<std::string> answer_rows{"'ClientID' " + std::string(29, '*'), std::string(6, '*'),
                                             "  -c    output generated key to console"};
  EXPECT_EQ(FirstRows(tool.Shown().Rows(), 6), FirstRows(expected, 3) + answer_rows);
  EXPECT_EQ(tool.ExitStatus(), 1);
}

// The window made narrower and wider while a text question reads: the
// question is drawn again for the new width, from its first row, with the
// cursor where it was in the answer.
TEST(QuestionsOnTerminal, ResizeDuringAQuestionRedrawsItAtTheNewWidth) {
  ToolOnTerminal tool({"-clientKey", "id", "-filePath="}, Start::Alone, 80);
  ASSERT_TRUE(tool.WaitFor("setting 'ClientSecret'"));
  tool.Type("\x03");
  ASSERT_TRUE(tool.WaitFor("setting 'Filepath' \x1b[0m\x1b[36m[? for help]\x1b[0m "));
  const std::string answer = std::string(96, 'a') + "<end>";
  tool.Type(answer);
  ASSERT_TRUE(tool.WaitFor("<end>"));
  const std::string secret = QuestionLine("ClientSecret");
  const std::string question = QuestionLine("Filepath") + answer;
  for (unsigned short columns : {static_cast<unsigned short>(50), static_cast<unsigned short>(120)}) {
    tool.Resize(columns);
    ASSERT_TRUE(tool.WaitFor("<end>")) << columns;
    auto shown = tool.Shown();
    auto secret_rows = Wrapped(secret, columns);
    EXPECT_EQ(shown.Rows(), secret_rows + Wrapped(question, columns)) << columns;
    EXPECT_EQ(shown.CursorRow(), secret_rows.size() + question.size() / columns) << columns;
    EXPECT_EQ(shown.CursorColumn(), question.size() % columns) << columns;
  }
  // Home, then narrower again: the cursor stays before the answer.
  tool.Type("\x1b[H");
  ASSERT_TRUE(tool.WaitForNext("\x1b[1A\x1b[19C"));  // from the end (second row, column 44) to column 63
  tool.Resize(60);
  ASSERT_TRUE(tool.WaitFor("<end>"));
  auto shown = tool.Shown();
  EXPECT_EQ(shown.CursorRow(), 2u + QuestionLine("Filepath").size() / 60);
  EXPECT_EQ(shown.CursorColumn(), QuestionLine("Filepath").size() % 60);
  tool.Type("^\r");
  ASSERT_TRUE(tool.WaitFor("<end>\x1b[0m"));
  const auto expected =
      Wrapped(secret, 60) + Wrapped("? Please type the value for the setting 'Filepath' ^" + answer, 60);
  EXPECT_EQ(FirstRows(tool.Shown().Rows(), expected.size()), expected);
  EXPECT_EQ(tool.ExitStatus(), 1);
}

// ThreadSanitizer's runtime takes every signal first and hands it on at
// points of its own choosing, which under load leaves a re-raised signal
// pending for good; the signal tests run in the plain and the
// AddressSanitizer builds.
constexpr bool kSignalsReachTheTool = !testing_support::kThreadSanitized;

// The terminal mode comes back when a question ends, and also when another
// process ends the tool with a signal while a question reads.
TEST(QuestionsOnTerminal, TerminalModeIsRestoredAfterTheQuestions) {
  struct Case {
    const char* how;
    int signal_number;  // 0: answer with Ctrl-C and let the run end
  };
  // Every signal whose default action ends the process; SIGPIPE, which the tool
  // ignores, leaves it be.
  const Case cases[] = {
      {"Ctrl-C", 0},
      {"SIGTERM", SIGTERM},
      {"SIGHUP", SIGHUP},
      {"SIGINT", SIGINT},
      {"SIGQUIT", SIGQUIT},
      {"SIGPIPE", SIGPIPE},
      {"SIGUSR1", SIGUSR1},
      {"SIGUSR2", SIGUSR2},
      {"SIGALRM", SIGALRM},
      {"SIGXCPU", SIGXCPU},
      {"SIGXFSZ", SIGXFSZ},
      {"SIGVTALRM", SIGVTALRM},
      {"SIGPROF", SIGPROF},
      {"SIGPOLL", SIGPOLL},
      {"SIGSYS", SIGSYS},
      {"SIGTRAP", SIGTRAP},
      {"SIGBUS", SIGBUS},
      {"SIGFPE", SIGFPE},
      {"SIGILL", SIGILL},
      {"SIGSEGV", SIGSEGV},
      {"SIGABRT", SIGABRT},
      {"SIGSTKFLT", SIGSTKFLT},
      {"SIGPWR", SIGPWR},
      {"SIGRTMIN", SIGRTMIN},
      {"SIGRTMIN+1", SIGRTMIN + 1},
      {"SIGRTMAX", SIGRTMAX},
  };
  for (const Case& c : cases) {
    if (c.signal_number != 0 && !kSignalsReachTheTool) continue;
    ToolOnTerminal tool({"-clientKey", "id"});
    auto before = tool.SlaveMode();
    ASSERT_TRUE(before.c_lflag & ECHO) << c.how;
    ASSERT_TRUE(tool.WaitFor("setting 'ClientSecret'")) << c.how;
    EXPECT_FALSE(tool.SlaveMode().c_lflag & (ECHO | ICANON)) << c.how;  // key by key while it reads
    if (c.signal_number == 0) {
      tool.Type("x\x03");
      EXPECT_EQ(tool.ExitStatus(), 1) << c.how;
    } else if (c.signal_number == SIGPIPE) {
      // Ignored from the start, so that a closed pipe never ends a run: the
      // question reads on.
      tool.Signal(SIGPIPE);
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

// Stopped during a question by another process (kill -TSTP) and brought
// back by a job-control shell: the terminal is in its normal mode while the
// tool is stopped, in key-by-key mode again afterwards, and the question is
// drawn anew with what had been typed; the answer stays masked.
TEST(QuestionsOnTerminal, StopPutsTheTerminalBackAndContinuingDrawsTheQuestionAgain) {
  if (!kSignalsReachTheTool) GTEST_SKIP() << "signals are delivered by ThreadSanitizer's runtime";
  ToolOnTerminal tool({"-filePath="}, Start::AsJob);
  const termios before = tool.SlaveMode();
  auto stop_and_continue = [&](const std::string& redrawn) {
    tool.Signal(SIGTSTP);
    ASSERT_TRUE(tool.WaitUntilStopped());
    termios stopped = tool.SlaveMode();
    EXPECT_EQ(stopped.c_lflag, before.c_lflag);
    EXPECT_EQ(stopped.c_iflag, before.c_iflag);
    EXPECT_TRUE(stopped.c_lflag & ECHO);
    EXPECT_TRUE(stopped.c_lflag & ICANON);
    tool.Signal(SIGCONT);
    ASSERT_TRUE(tool.WaitFor(redrawn));
    EXPECT_FALSE(tool.SlaveMode().c_lflag & (ECHO | ICANON));
  };
  // Drawn again from the start of the row, with all below it cleared.
  const std::string clear_line = "\r\x1b[J";

  ASSERT_TRUE(tool.WaitFor(kClientIdQuestion));
  tool.Type("ab");
  ASSERT_TRUE(tool.WaitForNext("**"));
  stop_and_continue(clear_line + kClientIdQuestion + "**");
  if (HasFatalFailure()) return;
  stop_and_continue(clear_line + kClientIdQuestion + "**");  // and again: the handler is back
  if (HasFatalFailure()) return;
  tool.Type("c\r");
  // Nothing echoed in clear by the terminal: one asterisk, the line break,
  // the next question.
  ASSERT_TRUE(tool.WaitForNext(
      "*\r\r\n\x1b[1;92m? \x1b[0m\x1b[1;99mPlease type the value for the setting 'ClientSecret' "));
  tool.Type("\x03");

  const std::string filepath_question =
      "\x1b[1;92m? \x1b[0m\x1b[1;99mPlease type the value for the setting 'Filepath' \x1b[0m";
  ASSERT_TRUE(tool.WaitFor(filepath_question + "\x1b[36m[? for help]\x1b[0m "));
  tool.Type("ab");
  ASSERT_TRUE(tool.WaitForNext("ab"));
  stop_and_continue(clear_line + filepath_question + "\x1b[36m[? for help]\x1b[0m ab");
  if (HasFatalFailure()) return;
  tool.Type("c\r");
  // The answer that was stored, redrawn in cyan.
  ASSERT_TRUE(tool.WaitForNext("c" + clear_line + filepath_question + "\x1b[36mabc\x1b[0m\r\r\n"));
  EXPECT_EQ(tool.ExitStatus(), 1);  // the secret stayed empty
}

// A long paste into the masked question, Ctrl-C behind it, and another into
// a text question: the screen shows every character, wrapped at 80 columns,
// and the text answer is the paste.
TEST(QuestionsOnTerminal, LongPastesShowWholeAndGiveTheirAnswer) {
  ToolOnTerminal tool({"-clientKey", "id", "-filePath="}, Start::Alone, 80);
  ASSERT_TRUE(tool.WaitFor("setting 'ClientSecret' \x1b[0m\x1b[36m[? for help]\x1b[0m "));
  const size_t secret_length = 20000;
  ASSERT_TRUE(tool.Paste(std::string(secret_length, 's') + "\x03"));
  ASSERT_TRUE(tool.WaitFor("setting 'Filepath' \x1b[0m\x1b[36m[? for help]\x1b[0m ", 60000ms));
  std::string path;
  while (path.size() < 5000) path += "0123456789abcdefghijklmnopqrstuvwxyz/";
  path.resize(5000);
  ASSERT_TRUE(tool.Paste(path + "\r"));
  // The answer, redrawn in cyan.
  ASSERT_TRUE(tool.WaitFor(path.substr(path.size() - 40) + "\x1b[0m", 60000ms));
  const auto expected = Wrapped(QuestionLine("ClientSecret") + std::string(secret_length, '*'), 80) +
                        Wrapped("? Please type the value for the setting 'Filepath' " + path, 80);
  EXPECT_EQ(FirstRows(tool.Shown().Rows(), expected.size()), expected);
  EXPECT_EQ(tool.ExitStatus(), 1);  // the secret stayed empty
}

// Keys for three questions that arrive at once are read together; what one
// question leaves behind its answer goes to the next ones.
TEST(QuestionsOnTerminal, KeysTypedAheadReachTheQuestionsAfter) {
  ToolOnTerminal tool({"-filePath="});
  ASSERT_TRUE(tool.WaitFor(kClientIdQuestion));
  tool.Type("abc\r\x03my/path\r");
  ASSERT_TRUE(tool.WaitFor("'Filepath' \x1b[0m\x1b[36mmy/path\x1b[0m\r"));
  ASSERT_TRUE(tool.WaitFor("  -c\toutput generated key to console"));  // the secret stayed empty
  EXPECT_EQ(tool.ExitStatus(), 1);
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
