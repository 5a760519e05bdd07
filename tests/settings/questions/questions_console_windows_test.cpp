// The questions on a real Windows console: keys are put into the process's
// own console input and read back by the question, as typed keys would be.
// Needs standard input to be a console (under Wine: run inside a
// pseudo-terminal, e.g. by `script`); skipped otherwise.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/questions/console_drawing_windows.h"
#include "settings/questions/prompt.h"
#include "settings/questions/terminal.h"

namespace settings::questions {
namespace {

constexpr DWORD kLineModes = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;

INPUT_RECORD Key(WORD virtual_key, wchar_t unit, bool down) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
  record.Event.KeyEvent.uChar.UnicodeChar = unit;
  return record;
}

// A key pressed and released.
std::vector<INPUT_RECORD> Press(WORD virtual_key, wchar_t unit = 0) {
  return {Key(virtual_key, unit, true), Key(virtual_key, unit, false)};
}

std::vector<INPUT_RECORD> Type(std::wstring_view text) {
  std::vector<INPUT_RECORD> records;
  for (wchar_t unit : text) {
    auto key = Press(0, unit);
    records.insert(records.end(), key.begin(), key.end());
  }
  return records;
}

class ConsoleQuestion : public testing::Test {
 protected:
  void SetUp() override {
    input_ = GetStdHandle(STD_INPUT_HANDLE);
    if (!GetConsoleMode(input_, &mode_before_)) GTEST_SKIP() << "standard input is not a console";
    FlushConsoleInputBuffer(input_);
  }

  void Queue(const std::vector<INPUT_RECORD>& records) {
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(input_, records.data(), static_cast<DWORD>(records.size()), &written));
    ASSERT_EQ(written, records.size());
  }

  DWORD ModeNow() const {
    DWORD mode = 0;
    GetConsoleMode(input_, &mode);
    return mode;
  }

  HANDLE input_ = nullptr;
  DWORD mode_before_ = 0;
};

// The process's console for keys; what the question draws is kept here,
// together with the console mode at each drawing. Of no known width, so
// that nothing wraps.
class RecordingTerminal : public Terminal {
 public:
  std::unique_ptr<RawMode> EnterRawMode() override { return ProcessTerminal().EnterRawMode(); }
  void Write(std::string_view bytes) override {
    drawn += bytes;
    DWORD mode = 0;
    GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode);
    modes.push_back(mode);
  }
  size_t Columns() override { return 0; }
  std::string drawn;
  std::vector<DWORD> modes;
};

const std::string kMaskedQuestionLine =
    "\x1b[1;92m? \x1b[0m\x1b[1;99mClientSecret \x1b[0m\x1b[36m[? for help]\x1b[0m ";

TEST_F(ConsoleQuestion, MaskedAnswerIsEchoedAsStarsAndTheModeComesBack) {
  Queue(Type(L"s3c"));
  Queue(Press(VK_RETURN, L'\r'));
  RecordingTerminal terminal;
  auto answer = Ask(terminal, {"ClientSecret", "help", true});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, "s3c");
  EXPECT_EQ(terminal.drawn, kMaskedQuestionLine + "***\r\n");
  // Key by key while the keys were read (the echo of the first key is
  // drawn in that mode), as before afterwards.
  ASSERT_GE(terminal.modes.size(), 2u);
  EXPECT_EQ(terminal.modes[1] & kLineModes, 0u);
  EXPECT_EQ(ModeNow(), mode_before_);
}

TEST_F(ConsoleQuestion, EditingKeysAndCharactersBeyondSixteenBits) {
  // "xy", U+009B (a C1 control: ignored), Left, Backspace (the x goes),
  // Home, "é", End, U+1F600, Delete at the end (a bell), Escape, Enter.
  Queue(Type(L"xy\u009b"));
  Queue(Press(VK_LEFT));
  Queue(Press(VK_BACK, 0x08));
  Queue(Press(VK_HOME));
  Queue(Type(L"\u00e9"));
  Queue(Press(VK_END));
  Queue(Type(L"\xD83D\xDE00"));
  Queue(Press(VK_DELETE));
  Queue(Press(VK_ESCAPE));
  Queue(Press(VK_RETURN, L'\r'));
  RecordingTerminal terminal;
  auto answer = Ask(terminal, {"Scopes", "help", false});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, "\xc3\xa9y\xf0\x9f\x98\x80");
  EXPECT_NE(terminal.drawn.find('\a'), std::string::npos);
  EXPECT_EQ(ModeNow(), mode_before_);
}

TEST_F(ConsoleQuestion, CtrlCEndsTheQuestionWithoutAnAnswer) {
  // Wine's console acts on a Ctrl-C as it is put in, by the mode of that
  // moment; the question would turn that handling off only later.
  DWORD ctrl_c_as_key = mode_before_ & ~ENABLE_PROCESSED_INPUT;
  ASSERT_TRUE(SetConsoleMode(input_, ctrl_c_as_key));
  Queue(Type(L"ab"));
  Queue(Press('C', 0x03));
  RecordingTerminal terminal;
  auto answer = Ask(terminal, {"ClientSecret", "help", true});
  EXPECT_FALSE(answer);
  EXPECT_EQ(terminal.drawn, kMaskedQuestionLine + "**\r\n");
  EXPECT_EQ(ModeNow(), ctrl_c_as_key);
  SetConsoleMode(input_, mode_before_);
}

TEST_F(ConsoleQuestion, CtrlDEndsTheLineAsEnterDoes) {
  Queue(Type(L"id"));
  Queue(Press('D', 0x04));
  RecordingTerminal terminal;
  EXPECT_EQ(Ask(terminal, {"ClientID", "help", true}), "id");
}

// A long paste is read many events at a time: every character is echoed,
// and the answer is the paste.
TEST_F(ConsoleQuestion, LongPasteIsEchoedWholeAndAnswered) {
  const std::wstring paste(20000, L's');
  Queue(Type(paste));
  Queue(Press(VK_RETURN, L'\r'));
  RecordingTerminal terminal;
  auto answer = Ask(terminal, {"ClientSecret", "help", true});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, std::string(paste.size(), 's'));
  EXPECT_EQ(terminal.drawn, kMaskedQuestionLine + std::string(paste.size(), '*') + "\r\n");
}

// Keys for two questions put in at once: what the first leaves behind its
// answer goes to the second.
TEST_F(ConsoleQuestion, KeysTypedAheadReachTheNextQuestion) {
  Queue(Type(L"ab"));
  Queue(Press(VK_RETURN, L'\r'));
  Queue(Type(L"cd"));
  Queue(Press(VK_RETURN, L'\r'));
  RecordingTerminal terminal;
  EXPECT_EQ(Ask(terminal, {"ClientID", "help", true}), "ab");
  EXPECT_EQ(Ask(terminal, {"ClientSecret", "help", true}), "cd");
}

// Keys from the process's console; the drawing on a console screen buffer
// of its own, of a set width, as the question's drawing on standard output
// would be. A change of width is made when the question reads the console's
// event for it (which the test puts into the console input).
class ScreenBufferTerminal : public Terminal {
 public:
  static constexpr WORD kNormal = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
  static constexpr SHORT kHeight = 25;

  explicit ScreenBufferTerminal(SHORT columns)
      : screen_(CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr, CONSOLE_TEXTMODE_BUFFER,
                                          nullptr)) {
    SetConsoleTextAttribute(screen_, kNormal);
    SetWidth(columns);
  }
  ~ScreenBufferTerminal() override { CloseHandle(screen_); }

  bool SetWidth(SHORT columns) {
    SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(kHeight - 1)};
    SetConsoleWindowInfo(screen_, TRUE, &window);
    return SetConsoleScreenBufferSize(screen_, COORD{columns, kHeight}) &&
           Columns() == static_cast<size_t>(columns);
  }

  std::unique_ptr<RawMode> EnterRawMode() override {
    struct Resizing : RawMode {
      Resizing(std::unique_ptr<RawMode> r, ScreenBufferTerminal& t) : raw(std::move(r)), terminal(t) {}
      std::optional<ConsoleInput> Read() override {
        auto input = raw->Read();
        if (input && input->event == ConsoleInput::Resized && !terminal.widths.empty()) {
          terminal.SetWidth(terminal.widths.front());
          terminal.widths.erase(terminal.widths.begin());
        }
        return input;
      }
      std::unique_ptr<RawMode> raw;
      ScreenBufferTerminal& terminal;
    };
    auto raw = ProcessTerminal().EnterRawMode();
    if (!raw) return nullptr;
    return std::make_unique<Resizing>(std::move(raw), *this);
  }
  void Write(std::string_view bytes) override {
    drawn += bytes;
    Draw(screen_, kNormal, SplitDrawing(bytes));
  }
  size_t Columns() override { return static_cast<size_t>(Info().dwSize.X); }

  // The rows without trailing blanks; trailing empty rows left out.
  std::vector<std::wstring> Rows() const {
    std::vector<std::wstring> rows;
    SHORT width = Info().dwSize.X;
    for (SHORT y = 0; y < kHeight; ++y) {
      std::wstring row(static_cast<size_t>(width), L' ');
      DWORD read = 0;
      ReadConsoleOutputCharacterW(screen_, row.data(), static_cast<DWORD>(width), COORD{0, y}, &read);
      row.erase(row.find_last_not_of(L' ') + 1);
      rows.push_back(row);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }
  COORD Cursor() const { return Info().dwCursorPosition; }

  std::vector<SHORT> widths;  // the widths the next resize events bring, in turn
  std::string drawn;

 private:
  CONSOLE_SCREEN_BUFFER_INFO Info() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(screen_, &info);
    return info;
  }
  HANDLE screen_;
};

INPUT_RECORD BufferSize(SHORT columns) {
  INPUT_RECORD record{};
  record.EventType = WINDOW_BUFFER_SIZE_EVENT;
  record.Event.WindowBufferSizeEvent.dwSize = COORD{columns, ScreenBufferTerminal::kHeight};
  return record;
}

// At 40 columns the help line and the question take two rows each; asking
// for help a second time replaces both, and the answer's line break comes
// after the question's last row.
TEST_F(ConsoleQuestion, HelpAndAnswerOnANarrowScreenBuffer) {
  ScreenBufferTerminal terminal(40);
  ASSERT_EQ(terminal.Columns(), 40u) << "the screen buffer cannot be made 40 columns wide";
  Queue(Type(L"?"));
  Queue(Press(VK_RETURN, L'\r'));
  Queue(Type(L"?"));
  Queue(Press(VK_RETURN, L'\r'));
  Queue(Type(L"abc"));
  Queue(Press(VK_HOME));
  Queue(Press(VK_RETURN, L'\r'));
  auto answer = Ask(terminal, {"Please type the value for the setting 'ClientID'",
                               "The provided type of 'ClientID' should be a secret of string.", true});
  EXPECT_EQ(answer, "abc");
  EXPECT_EQ(terminal.Rows(), (std::vector<std::wstring>{
                                 L"? The provided type of 'ClientID' should", L" be a secret of string.",
                                 L"? Please type the value for the setting", L"'ClientID' ***"}));
  EXPECT_EQ(terminal.Cursor().X, 0);
  EXPECT_EQ(terminal.Cursor().Y, 4);
  EXPECT_EQ(ModeNow(), mode_before_);
}

// A change of the screen buffer's size while the question reads (wider
// here: the console, which wraps again at the new width as Windows does,
// leaves a one-row question where it was) draws the question again at the
// new width.
TEST_F(ConsoleQuestion, ResizeEventDrawsTheQuestionAgain) {
  ScreenBufferTerminal terminal(30);
  ASSERT_EQ(terminal.Columns(), 30u) << "the screen buffer cannot be made 30 columns wide";
  terminal.widths = {60};
  Queue(Type(L"ab"));
  Queue({BufferSize(60)});
  Queue(Type(L"c"));
  Queue(Press(VK_RETURN, L'\r'));
  auto answer = Ask(terminal, {"Key", "A secret.", true});
  EXPECT_EQ(answer, "abc");
  EXPECT_EQ(terminal.Columns(), 60u);
  const std::string line = "\x1b[1;92m? \x1b[0m\x1b[1;99mKey \x1b[0m\x1b[36m[? for help]\x1b[0m ";
  EXPECT_EQ(terminal.drawn, line + "**\r\x1b[J" + line + "***\r\n");
  EXPECT_EQ(terminal.Rows(), std::vector<std::wstring>{L"? Key [? for help] ***"});
}

// The drawing on a console screen buffer of our own: colours become
// attributes, cursor moves and line clearing become console calls.
TEST_F(ConsoleQuestion, ColoursBecomeAttributesOnTheScreen) {
  HANDLE screen =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  ASSERT_NE(screen, INVALID_HANDLE_VALUE);
  const WORD normal = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
  SetConsoleTextAttribute(screen, normal);
  Draw(screen, normal, SplitDrawing("junk\r\x1b[2K\x1b[1;92m? \x1b[0m\x1b[36mab\x1b[0mc\x1b[2Dd"));
  wchar_t text[6] = {};
  WORD attributes[6] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, text, 6, COORD{0, 0}, &read));
  ASSERT_TRUE(ReadConsoleOutputAttribute(screen, attributes, 6, COORD{0, 0}, &read));
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
  CloseHandle(screen);
  EXPECT_EQ(std::wstring(text, 6), L"? adc ");  // "b" overwritten after two steps back
  EXPECT_EQ(attributes[0], FOREGROUND_GREEN | FOREGROUND_INTENSITY);
  EXPECT_EQ(attributes[2], FOREGROUND_GREEN | FOREGROUND_BLUE);
  EXPECT_EQ(attributes[3], normal) << "d was drawn after the reset";
  EXPECT_EQ(attributes[4], normal);
  EXPECT_EQ(info.dwCursorPosition.X, 4);
  EXPECT_EQ(info.wAttributes, normal);
}

// The cursor moves stop at the edges, as on a terminal (they never go on
// into the row above or below), and clearing to the end of the screen
// leaves what is before the cursor.
TEST_F(ConsoleQuestion, CursorMovesStopAtTheEdgesAndClearingGoesToTheEnd) {
  ScreenBufferTerminal terminal(10);
  ASSERT_EQ(terminal.Columns(), 10u) << "the screen buffer cannot be made 10 columns wide";
  terminal.Write("0123456789abcdefghijABCDE\r\x1b[1A\x1b[3C\x1b[J");
  EXPECT_EQ(terminal.Rows(), (std::vector<std::wstring>{L"0123456789", L"abc"}));
  terminal.Write("\x1b[20D\x1b[99A");
  EXPECT_EQ(terminal.Cursor().X, 0);
  EXPECT_EQ(terminal.Cursor().Y, 0);
  terminal.Write("\x1b[99B\x1b[99C");
  EXPECT_EQ(terminal.Cursor().X, 9);
  EXPECT_EQ(terminal.Cursor().Y, ScreenBufferTerminal::kHeight - 1);
}

}  // namespace
}  // namespace settings::questions
