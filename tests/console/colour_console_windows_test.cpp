// Colour on a real Windows console (under Wine: inside a pseudo-terminal,
// see tests/CMakeLists.txt): virtual-terminal processing is switched on only
// for the stream that gets colour. Skipped without a console.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "console/colour.h"
#include "console/handle_windows.h"

namespace console {
namespace {

constexpr DWORD kVirtualTerminal = ENABLE_VIRTUAL_TERMINAL_PROCESSING;

DWORD ModeOf(HANDLE console) {
  DWORD mode = 0;
  GetConsoleMode(console, &mode);
  return mode;
}

// A variable of the C runtime's environment (which getenv reads) and of the
// process's (which children get), set or removed for a while.
class Variable {
 public:
  Variable(const std::string& name, std::optional<std::string> value) : name_(name) {
    if (const char* before = std::getenv(name.c_str())) before_ = before;
    Set(value);
  }
  ~Variable() { Set(before_); }
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    _putenv((name_ + "=" + value.value_or("")).c_str());  // "NAME=" removes it
    SetEnvironmentVariableA(name_.c_str(), value ? value->c_str() : nullptr);
  }
  std::string name_;
  std::optional<std::string> before_;
};

class ColourOnConsole : public testing::Test {
 protected:
  void SetUp() override {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    console_ = OwnedHandle(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inherited, OPEN_EXISTING, 0, nullptr));
    DWORD mode = 0;
    if (!console_.valid() || !GetConsoleMode(console_.get(), &mode)) GTEST_SKIP() << "no console";
    // Virtual-terminal processing off to begin with, so that a change shows.
    ASSERT_TRUE(SetConsoleMode(console_.get(), mode & ~kVirtualTerminal));
    mode_before_ = ModeOf(console_.get());
    nul_ = OwnedHandle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherited, OPEN_EXISTING, 0, nullptr));
  }

  OwnedHandle console_, nul_;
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
  OwnedHandle other(CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr));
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
    SetConsoleMode(other.get(), other_before);
    SetConsoleMode(console_.get(), mode_before_);
  }
  SetColour(Stream::Output, false);
  SetColour(Stream::Error, false);
}

}  // namespace
}  // namespace console
