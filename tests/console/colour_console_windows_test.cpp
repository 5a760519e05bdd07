// Colour on a real Windows console (under Wine: inside a pseudo-terminal,
// see tests/CMakeLists.txt): virtual-terminal processing is switched on only
// for the stream that gets colour, and the console's modes are as they were
// after the tool has ended, whichever way it ended. Skipped without a
// console.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/handle_windows.h"
#include "console/colour.h"
#include "console/process_exit.h"
#include "support/environment_variable.h"
#include "support/temp_folder_windows.h"

namespace console {
namespace {

constexpr DWORD kVirtualTerminal = ENABLE_VIRTUAL_TERMINAL_PROCESSING;

DWORD ModeOf(HANDLE console) {
  DWORD mode = 0;
  GetConsoleMode(console, &mode);
  return mode;
}

using Variable = testing_support::EnvironmentVariable;

class ColourOnConsole : public testing::Test {
 protected:
  void SetUp() override {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    console_ = base::OwnedHandle(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0,
                                             nullptr));
    DWORD mode = 0;
    if (!console_.valid() || !GetConsoleMode(console_.get(), &mode)) GTEST_SKIP() << "no console";
    // Virtual-terminal processing off to begin with, so that a change shows.
    ASSERT_TRUE(SetConsoleMode(console_.get(), mode & ~kVirtualTerminal));
    mode_before_ = ModeOf(console_.get());
    nul_ = base::OwnedHandle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0,
                                         nullptr));
  }

  base::OwnedHandle console_, nul_;
  DWORD mode_before_ = 0;
  Variable no_color_{"NO_COLOR", std::nullopt};
  Variable term_{"TERM", "xterm"};
};

// Standard output and standard error of this process on other handles for
// a while.
class StandardHandles {
 public:
  StandardHandles(HANDLE output, HANDLE error)
      : output_(GetStdHandle(STD_OUTPUT_HANDLE)), error_(GetStdHandle(STD_ERROR_HANDLE)) {
    SetStdHandle(STD_OUTPUT_HANDLE, output);
    SetStdHandle(STD_ERROR_HANDLE, error);
  }
  ~StandardHandles() {
    SetStdHandle(STD_OUTPUT_HANDLE, output_);
    SetStdHandle(STD_ERROR_HANDLE, error_);
  }
  StandardHandles(const StandardHandles&) = delete;
  StandardHandles& operator=(const StandardHandles&) = delete;

 private:
  HANDLE output_, error_;
};

TEST_F(ColourOnConsole, EachStreamGetsColourAndSequencesOnlyWhenItIsAConsole) {
  // A second screen buffer, so that the two streams are consoles of their own.
  base::OwnedHandle other(CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                    CONSOLE_TEXTMODE_BUFFER, nullptr));
  ASSERT_TRUE(other.valid());
  SetConsoleMode(other.get(), ModeOf(other.get()) & ~kVirtualTerminal);
  const DWORD other_before = ModeOf(other.get());
  struct Case {
    bool output_on_console, error_on_console;
  };
  for (const Case& c : {Case{true, false}, Case{false, true}, Case{true, true}, Case{false, false}}) {
    {
      StandardHandles streams(c.output_on_console ? other.get() : nul_.get(),
                              c.error_on_console ? console_.get() : nul_.get());
      InitColour();
    }
    EXPECT_EQ(ColourOn(Stream::Output), c.output_on_console) << c.output_on_console << c.error_on_console;
    EXPECT_EQ(ColourOn(Stream::Error), c.error_on_console) << c.output_on_console << c.error_on_console;
    EXPECT_EQ((ModeOf(other.get()) & kVirtualTerminal) != 0, c.output_on_console);
    EXPECT_EQ((ModeOf(console_.get()) & kVirtualTerminal) != 0, c.error_on_console);
    RestoreConsoleModes();
    EXPECT_EQ(ModeOf(other.get()), other_before);
    EXPECT_EQ(ModeOf(console_.get()), mode_before_);
  }
  SetColour(Stream::Output, false);
  SetColour(Stream::Error, false);
}

// Started by the test below as a child on the console: colours standard
// error, then ends the way a successful run does; status 3 if
// virtual-terminal processing was not switched on.
TEST(ChildOnConsole, DISABLED_EndsLikeASuccessfulRun) {
  InitColour();
  bool switched_on = ModeOf(GetStdHandle(STD_ERROR_HANDLE)) & kVirtualTerminal;
  EndProcess(switched_on ? 0 : 3);
}

// A program on this console with standard error on the console, standard
// input and output on NUL; its exit status, or nullopt when it had to be
// stopped.
std::optional<DWORD> RunOnConsole(std::wstring command_line, const std::wstring& folder, HANDLE error,
                                  HANDLE others) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = others;
  startup.hStdOutput = others;
  startup.hStdError = error;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
    ADD_FAILURE() << "CreateProcessW: " << GetLastError();
    return std::nullopt;
  }
  base::OwnedHandle child(process.hProcess), thread(process.hThread);
  if (WaitForSingleObject(child.get(), 30000) != WAIT_OBJECT_0) {
    TerminateProcess(child.get(), 99);
    WaitForSingleObject(child.get(), INFINITE);
    return std::nullopt;
  }
  DWORD status = 0;
  GetExitCodeProcess(child.get(), &status);
  return status;
}

std::wstring ThisProgram() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// A folder of its own with the given settings file, removed afterwards.
class Folder {
 public:
  explicit Folder(const std::string& settings) : folder_(L"bq-authkey-console-") {
    folder_.Write(L"config.yml", settings);
  }
  std::wstring path() const { return folder_.path().wstring(); }

 private:
  testing_support::TempFolder folder_;
};

// With colour on, the tool switches virtual-terminal processing on for the
// console of standard error; the mode is back when the tool has ended, by
// whichever way: the end of a run (a child of this test that ends as a run
// does, and says that the processing was on), the option parser's ending, a
// fatal line, the credential check. (Wine delivers no console control event
// to a child: neither GenerateConsoleCtrlEvent nor a Ctrl-Break key put into
// the input ends it, and a window cannot be closed, so those ways out are
// not shown here.)
TEST_F(ColourOnConsole, ModeIsAsItWasAfterEveryWayTheToolEnds) {
  const std::wstring tool = L"\"" BQ_AUTHKEY_EXE L"\"";
  Folder broken("ClientID: [\n"), valid("Scopes: x\n");
  struct Case {
    const char* how;
    std::wstring command_line;
    const Folder* folder;
    DWORD status;
  };
  const Case cases[] = {
      {"end of a run",
       L"\"" + ThisProgram() + L"\" --gtest_also_run_disabled_tests --gtest_filter=ChildOnConsole.*", nullptr,
       0},
      {"help", tool + L" -h", &valid, 0},
      {"bad option", tool + L" -nosuchoption", &valid, 2},
      {"fatal line", tool + L" -clientKey id -clientSecret s", &broken, 1},
      {"credential check", tool, &valid, 1},
  };
  for (const Case& c : cases) {
    auto status = RunOnConsole(c.command_line, c.folder ? c.folder->path() : L"", console_.get(), nul_.get());
    EXPECT_EQ(status, c.status) << c.how;
    EXPECT_EQ(ModeOf(console_.get()), mode_before_) << c.how;
    SetConsoleMode(console_.get(), mode_before_);
  }
}

}  // namespace
}  // namespace console
