// The questions when standard input is not a console (a pipe here): the
// question line is drawn, with its colour sequences as they are, and
// nothing is read.
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include "base/handle_windows.h"
#include "settings/questions/prompt.h"
#include "settings/questions/terminal.h"
#include "support/pipe.h"

namespace settings::questions {
namespace {

TEST(QuestionsWithoutConsole, DrawTheQuestionLineAndReadNothing) {
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  base::OwnedHandle input(read_end), typed(write_end);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(typed.get(), "answer\r\n", 8, &written, nullptr));
  HANDLE previous_input = GetStdHandle(STD_INPUT_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, input.get());

  testing_support::Pipe output;
  ASSERT_TRUE(output.open());
  int previous_output = _dup(1);
  _dup2(output.write_end(), 1);
  auto answer = Ask(ProcessTerminal(), {"ClientID", "help", true});
  _dup2(previous_output, 1);
  _close(previous_output);
  SetStdHandle(STD_INPUT_HANDLE, previous_input);

  EXPECT_FALSE(answer);
  output.CloseWriteEnd();
  EXPECT_EQ(output.ReadToEnd(), "\x1b[1;92m? \x1b[0m\x1b[1;99mClientID \x1b[0m\x1b[36m[? for help]\x1b[0m ");
  char left[16];
  DWORD unread = 0;
  ASSERT_TRUE(ReadFile(input.get(), left, sizeof left, &unread, nullptr));
  EXPECT_EQ(unread, 8u) << "nothing was read from the pipe";
}

}  // namespace
}  // namespace settings::questions
