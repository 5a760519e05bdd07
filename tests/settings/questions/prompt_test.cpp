// A question asked on a scripted terminal of a given width: the keys and
// resizes come from the script, and what the question writes goes through a
// model of a terminal screen, so that the cases say what is visible.
#include "settings/questions/prompt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <variant>

#include "support/screen_model.h"
#include "wrapped_rows.h"

namespace settings::questions {
namespace {

struct Resize {
  size_t columns;
};
struct Resume {};
struct Output {
  std::string bytes;
};
// One arrival at the console: bytes that arrive together (a key, or keys
// typed ahead), a new width, the process going on after a stop, or what
// another program wrote on the terminal meanwhile.
using Step = std::variant<std::string, Resize, Resume, Output>;

class ScriptedTerminal : public Terminal {
 public:
  // A screen `height` rows high, the cursor on its last row below rows of
  // "$"; or, with a height of 0, as high as need be, the cursor on its first
  // row.
  ScriptedTerminal(size_t columns, std::vector<Step> script, size_t height = 0)
      : columns_(columns),
        screen_(columns == 0 ? 1000 : columns, height),
        script_(script.begin(), script.end()) {
    for (size_t row = 1; row < height; ++row) screen_.Feed("$\r\n");
  }

  std::unique_ptr<RawMode> EnterRawMode() override { return std::make_unique<Keys>(*this); }
  void Write(std::string_view bytes) override {
    written += bytes;
    screen_.Feed(bytes);
  }
  size_t Columns() override { return columns_; }

  const testing_support::ScreenModel& screen() const { return screen_; }
  std::string written;

 private:
  struct Keys : RawMode {
    explicit Keys(ScriptedTerminal& t) : terminal(t) {}
    std::optional<ConsoleInput> Read() override {
      auto& script = terminal.script_;
      while (!script.empty()) {
        Step& step = script.front();
        if (auto* bytes = std::get_if<std::string>(&step)) {
          if (bytes->empty()) {
            script.pop_front();
            continue;
          }
          unsigned char byte = static_cast<unsigned char>(bytes->front());
          bytes->erase(0, 1);
          return ConsoleInput{.byte = byte, .more_waiting = !bytes->empty()};
        }
        if (auto* resize = std::get_if<Resize>(&step)) {
          terminal.columns_ = resize->columns;
          terminal.screen_.Resize(resize->columns);
          script.pop_front();
          return ConsoleInput{.event = ConsoleInput::Resized};
        }
        if (auto* output = std::get_if<Output>(&step)) {
          terminal.screen_.Feed(output->bytes);
          script.pop_front();
          continue;
        }
        script.pop_front();
        return ConsoleInput{.event = ConsoleInput::Resumed};
      }
      return std::nullopt;  // the end of the script: as a console that cannot be read
    }
    ScriptedTerminal& terminal;
  };

  size_t columns_;
  testing_support::ScreenModel screen_;
  std::deque<Step> script_;
};

const Question kText{"Name", "Any text.", false};  // "? Name [? for help] ": 20 columns
const Question kMasked{"Key", "A secret.", true};  // "? Key [? for help] ": 19 columns

std::string Times(size_t n, std::string_view text) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += text;
  return out;
}

TEST(Ask, ShowsOnTheScreenWhatTheQuestionAndItsAnswerAreAtTheWidth) {
  const std::string left = "\x1b[D", home = "\x1b[H", end = "\x1b[F", backspace = "\x7f";
  struct Case {
    const char* what;
    Question question;
    size_t columns;
    std::vector<Step> script;
    std::optional<std::string> answer;
    std::vector<std::string> rows;
    size_t cursor_row, cursor_column;
    size_t height = 0;  // of the screen, the question on its last row; 0: as high as need be
  };
  const std::string a30 = Times(30, "a");
  // clang-format off
  const Case cases[] = {
      {"a text answer that wrapped is replaced by one line from the first row", kText, 30,
       {a30 + "\r"}, a30, {"? Name " + Times(23, "a"), Times(7, "a")}, 2, 0},
      {"editing across the row boundary", kText, 30,
       {"abcdefghijklmno", Times(8, left), backspace, "X", end, "!\r"}, "abcdefXhijklmno!",
       {"? Name abcdefXhijklmno!"}, 1, 0},
      {"an empty answer: the question ends after the message", kText, 30, {"\r"}, "", {"? Name"}, 1, 0},
      {"help twice at a width the help line wraps at", kText, 8, {"?\r", "?\r"}, std::nullopt,
       {"? Any te", "xt.", "? Name"}, 2, 7},
      {"help, then the answer", kText, 8, {"?\r", "ab\r"}, "ab", {"? Name a", "b"}, 2, 0},
      {"a question exactly as wide as the terminal: the cursor waits on the next row", kText, 20, {},
       std::nullopt, {"? Name [? for help]"}, 1, 0},
      {"... and the answer starts there", kText, 20, {"ab"}, std::nullopt,
       {"? Name [? for help]", "ab"}, 1, 2},
      {"an answer that ends at the right edge leaves the cursor on the next row", kText, 22, {"ab"},
       std::nullopt, {"? Name [? for help] ab"}, 1, 0},
      {"... and Backspace brings it back", kText, 22, {"ab", backspace}, std::nullopt,
       {"? Name [? for help] a"}, 0, 21},
      {"masked: the row break comes after the last row, wherever the cursor is", kMasked, 20,
       {"abcdefghij", home, "\r"}, "abcdefghij", {"? Key [? for help] *", "*********"}, 2, 0},
      {"Ctrl-C in the middle of a wrapped answer", kText, 20,
       {"abcdefghijklmnopqrstuvwxyz", Times(20, left), "\x03"},
       std::nullopt, {"? Name [? for help]", "abcdefghijklmnopqrst", "uvwxyz"}, 3, 0},
      {"a wide character that does not fit in the last column starts the next row, on the screen's last "
       "row too",
       kText, 21, {"\xe6\xbc\xa2\xe5\xad\x97"}, std::nullopt,
       {"$", "? Name [? for help]", "\xe6\xbc\xa2\xe5\xad\x97"}, 2, 4, 2},
      {"an answer going on to a next row from the screen's last row", kText, 20, {"abc", "\x1b[D", "X"},
       std::nullopt, {"$", "? Name [? for help]", "abXc"}, 2, 3, 2},
      {"a wrapped masked answer ended from its first row, on the screen's last rows", kMasked, 20,
       {"abcdefghij", "\x1b[H", "x\r"}, "xabcdefghij", {"$", "$", "? Key [? for help] *", "**********"},
       4, 0, 3},
      {"... Home puts the cursor before it, on the next row", kText, 21, {"\xe6\xbc\xa2", home}, std::nullopt,
       {"? Name [? for help]", "\xe6\xbc\xa2"}, 1, 0},
      {"... and it moves back when there is room", kText, 22, {"x\xe6\xbc\xa2", home, "\x1b[3~"},
       std::nullopt,
       {"? Name [? for help] \xe6\xbc\xa2"}, 0, 20},
      {"a combining mark takes no column, and Backspace takes it off its letter", kText, 30,
       {"e\xcc\x81" "e\xcc\x81", backspace, "x"}, std::nullopt,
       {"? Name [? for help] e\xcc\x81" "ex"}, 0, 23},
      {"narrower during the question: drawn again from the first row", kText, 30,
       {Times(25, "b"), Resize{12}}, std::nullopt,
       {"? Name [? fo", "r help] bbbb", Times(12, "b"), Times(9, "b")}, 3, 9},
      {"wider, with the cursor inside the answer", kText, 12,
       {Times(25, "b"), home, Resize{40}}, std::nullopt,
       {"? Name [? for help] " + Times(20, "b"), Times(5, "b")},
       0, 20},
      {"resized, then answered", kText, 30, {Times(25, "b"), Resize{16}, "c\r"}, Times(25, "b") + "c",
       {"? Name " + Times(9, "b"), Times(16, "b"), "c"}, 3, 0},
      {"a height change alone draws nothing again", kText, 30, {"ab", Resize{30}, "c"}, std::nullopt,
       {"? Name [? for help] abc"}, 0, 23},
      {"a stop and a resumption: drawn anew on the cursor's row", kText, 30,
       {"ab", Output{"\r\n[1]+ Stopped\r\n$ fg\r\n"}, Resume{}, "c\r"}, "abc",
       {"? Name [? for help] ab", "[1]+ Stopped", "$ fg", "? Name abc"}, 4, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    ScriptedTerminal terminal(c.columns, c.script, c.height);
    auto answer = Ask(terminal, c.question);
    EXPECT_EQ(answer, c.answer) << c.what;
    EXPECT_EQ(terminal.screen().Rows(), c.rows) << c.what;
    EXPECT_EQ(terminal.screen().CursorRow(), c.cursor_row) << c.what;
    EXPECT_EQ(terminal.screen().CursorColumn(), c.cursor_column) << c.what;
  }
}

// The exact bytes where the width is not known (standard output not a
// terminal, or one that does not say): nothing wraps, and edits echo no
// more than what changed.
TEST(Ask, EchoesOnlyWhatChangedAndRingsTheBellAtTheEdges) {
  const std::string line = "\x1b[1;92m? \x1b[0m\x1b[1;99mName \x1b[0m\x1b[36m[? for help]\x1b[0m ";
  const std::string masked_line = "\x1b[1;92m? \x1b[0m\x1b[1;99mKey \x1b[0m\x1b[36m[? for help]\x1b[0m ";
  struct Case {
    Question question;
    std::vector<Step> script;
    std::string written;
  };
  // clang-format off
  const Case cases[] = {
      {kText, {"ab", "\x1b[D", "x"}, "\r\x1b[2K" + line + "ab\x1b[1Dxb\x1b[1D"},
      {kMasked, {"s\xc3\xa9" "c\r"}, masked_line + "***\r\n"},
      {kText, {"\x7f", "\x1b[D", "a", "\x1b[C"}, "\r\x1b[2K" + line + "\a\aa\a"},
      {kText, {"ab", "\x7f"}, "\r\x1b[2K" + line + "ab\x1b[1D\x1b[J"},
      {kMasked, {"abc", "\x1b[D", "\x1b[D", Resume{}},
       masked_line + "***\x1b[1D\x1b[1D\r\x1b[J" + masked_line + "***\x1b[2D"},
      {kText, {"xyz\r"},
       "\r\x1b[2K" + line + "xyz\r\x1b[J\x1b[1;92m? \x1b[0m\x1b[1;99mName \x1b[0m\x1b[36mxyz\x1b[0m\r\n"},
      {kMasked, {"a", "\x03"}, masked_line + "*\r\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    ScriptedTerminal terminal(0, c.script);
    Ask(terminal, c.question);
    EXPECT_EQ(terminal.written, c.written);
  }
}

// Keys that arrive together (a paste, keys typed ahead) are drawn once they
// have all been read; the screen is then what it would be had each key
// arrived alone and been drawn at once.
TEST(Ask, KeysArrivingTogetherShowAsWhenEachArrivesAlone) {
  const std::string left = "\x1b[D", right = "\x1b[C", home = "\x1b[H", end = "\x1b[F", del = "\x1b[3~",
                    backspace = "\x7f";
  using Keys = std::vector<std::string>;
  struct Case {
    const char* what;
    Question question;
    size_t columns;
    std::vector<Keys> arrivals;  // each the keys that arrive together
    size_t height = 0;
  };
  // clang-format off
  const Case cases[] = {
      {"masked, wrapping, edited at both ends and in the middle", kMasked, 20,
       {{"a", "b", "c", "d", "e", "f", "g", home, "X", end, backspace, backspace, left, left, "Y", "\r"}}},
      {"text at the right edge, back and on", kText, 22, {{"a", "b", backspace, "c"}, {"d", "e", left, del}}},
      {"text edited at the start, then at the end", kText, 22, {{"a", "b", "c"}, {home, "X", end, "Y"}}},
      {"text edited in the middle, then at the start", kText, 20,
       {{"a", "b", "c", "d"}, {left, left, "X", home, del}}},
      {"wide characters and combining marks across the rows", kText, 21,
       {{"\xe6\xbc\xa2", "e\xcc\x81", "x"}, {home, "\xe5\xad\x97", backspace, right},
        {"e", "\xcc\x81", backspace}}},
      {"bells at the edges", kText, 30, {{backspace, left, "a", right}, {del, "b", "\r"}}},
      {"help, then an answer", kText, 8, {{"?", "\r", "a", "b", "c", "\r"}}},
      {"Ctrl-C in the middle", kMasked, 20, {{"a", "b"}, {"c", "d", left, left, "\x03", "ignored"}}},
      {"on the screen's last row", kText, 20, {{"a", "b", "c"}, {left, "X", "d", "e", "f"}}, 2},
  };
  // clang-format on
  for (const auto& c : cases) {
    std::vector<Step> together, alone;
    for (const Keys& arrival : c.arrivals) {
      std::string bytes;
      for (const std::string& key : arrival) {
        bytes += key;
        alone.push_back(key);
      }
      together.push_back(bytes);
    }
    ScriptedTerminal at_once(c.columns, together, c.height);
    ScriptedTerminal one_by_one(c.columns, alone, c.height);
    EXPECT_EQ(Ask(at_once, c.question), Ask(one_by_one, c.question)) << c.what;
    EXPECT_EQ(at_once.screen().Rows(), one_by_one.screen().Rows()) << c.what;
    EXPECT_EQ(at_once.screen().CursorRow(), one_by_one.screen().CursorRow()) << c.what;
    EXPECT_EQ(at_once.screen().CursorColumn(), one_by_one.screen().CursorColumn()) << c.what;
    auto bells = [](const std::string& written) { return std::count(written.begin(), written.end(), '\a'); };
    EXPECT_EQ(bells(at_once.written), bells(one_by_one.written)) << c.what;
  }
}

// A long paste gives its characters as the answer and on the screen, with
// a character added at the end drawing only itself.
TEST(Ask, ALongPasteGivesItsAnswerAndItsScreen) {
  std::string paste;
  while (paste.size() < 20000) paste += "0123456789abcdefghijklmnopqrstuvwxyz";
  paste.resize(20000);
  struct Case {
    Question question;
    std::string ending;
    std::optional<std::string> answer;
    std::string shown;  // the question's line as a screen 80 columns wide wraps it
  };
  const Case cases[] = {
      {kMasked, "\r", paste, "? Key [? for help] " + std::string(paste.size(), '*')},
      {kMasked, "\x03", std::nullopt, "? Key [? for help] " + std::string(paste.size(), '*')},
      {kText, "\r", paste, "? Name " + paste},
  };
  for (const auto& c : cases) {
    ScriptedTerminal terminal(80, {paste + c.ending});
    EXPECT_EQ(Ask(terminal, c.question), c.answer) << c.ending;
    auto rows = Wrapped(c.shown, 80);
    EXPECT_EQ(terminal.screen().Rows(), rows) << c.ending;
    EXPECT_EQ(terminal.screen().CursorRow(), rows.size()) << c.ending;
    EXPECT_EQ(terminal.screen().CursorColumn(), 0u) << c.ending;
  }
  // Where nothing wraps, the echo is the asterisks alone, whether the keys
  // arrive together or one by one.
  const std::string masked_line = "\x1b[1;92m? \x1b[0m\x1b[1;99mKey \x1b[0m\x1b[36m[? for help]\x1b[0m ";
  std::vector<Step> one_by_one;
  for (char key : paste) one_by_one.push_back(std::string(1, key));
  one_by_one.push_back("\r");
  for (auto script : {std::vector<Step>{paste + "\r"}, one_by_one}) {
    ScriptedTerminal terminal(0, script);
    EXPECT_EQ(Ask(terminal, kMasked), paste);
    EXPECT_EQ(terminal.written, masked_line + std::string(paste.size(), '*') + "\r\n");
  }
}

}  // namespace
}  // namespace settings::questions
