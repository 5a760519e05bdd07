#include "settings/questions/line_editor.h"

#include <gtest/gtest.h>

namespace settings::questions {
namespace {

struct Typed {
  std::string line;
  size_t cursor = 0;
  int bells = 0;
  LineEditor::State state = LineEditor::State::Editing;
};

// Each string arrives at the console at once, as the bytes of one key do;
// the next one arrives after it has been read.
Typed TypeArrivals(const std::vector<std::string>& arrivals) {
  KeyReader keys;
  LineEditor editor;
  Typed typed;
  for (const std::string& arrival : arrivals) {
    for (size_t i = 0; i < arrival.size() && typed.state == LineEditor::State::Editing; ++i) {
      for (const Key& key : keys.Feed(static_cast<unsigned char>(arrival[i]), i + 1 < arrival.size())) {
        auto change = editor.Apply(key);
        typed.state = change.state;
        typed.bells += change.bell ? 1 : 0;
        if (typed.state != LineEditor::State::Editing) break;
      }
    }
  }
  typed.line = editor.Line();
  typed.cursor = editor.Cursor();
  return typed;
}

Typed Type(std::string_view bytes) { return TypeArrivals({std::string(bytes)}); }

TEST(LineEditor, EditsAtTheCursorAndEndsOnEnterOrCtrlD) {
  struct Case {
    std::string keys;
    std::string line;
    LineEditor::State state;
  };
  using S = LineEditor::State;
  // clang-format off
  const Case cases[] = {
      {"abc\r", "abc", S::Done},
      {"abc\n", "abc", S::Done},
      {"abc\x04", "abc", S::Done},
      {"ab\x7f" "c\r", "ac", S::Done},
      {"ac\x1b[Db\r", "abc", S::Done},                 // left arrow, insert
      {"abc\x1b[H\x1b[3~\r", "bc", S::Done},          // Home, Delete
      {"abc\x1b[D\x1b[D\x1b[F" "d\r", "abcd", S::Done},  // End
      {"a\tb\x1a\x1b[A\r", "ab", S::Done},            // Tab, Ctrl-Z, up arrow ignored
      {"a\x01" "b\x05" "c\r", "abc", S::Done},        // Ctrl-A, Ctrl-E ignored
      {"a\x1b[1;5C\x1bOB\r", "a", S::Done},           // other cursor sequences ignored whole
      {"a\x1b[" + std::string(100000, '1') + "~b\r", "ab", S::Done},  // however long
      {"a\x1b[" + std::string(100000, '1') + "\x03", "a[" + std::string(100000, '1'), S::Interrupted},
      {"a\x1b" "b\r", "ab", S::Done},                  // Escape (or Alt) ignored, not the key after it
      {"a\x1b\r", "a", S::Done},
      {"a\x1b\x1b[Db\r", "ba", S::Done},
      {"a\x1b[\x03", "a[", S::Interrupted},           // a broken sequence: its bytes are keys
      {"a\xc3" "b\r", "ab", S::Done},                  // a broken character does not take the next key
      {"a\xe2\x82\r", "a", S::Done},
      {"a\xff\xc0\xaf" "b\r", "ab", S::Done},        // bytes that start no character
      // an overlong form, a surrogate, a value above U+10FFFF
      {"a\xe0\x80\xaf\xed\xa0\x80\xf4\x90\x80\x80" "b\r", "ab", S::Done},
      {"caf\xc3\xa9\x7f" "e\r", "cafe", S::Done},     // UTF-8 character deleted whole
      {" x \r", " x ", S::Done},
      {"abc\x03", "abc", S::Interrupted},
      // C1 controls (NEL, CSI, U+009F) are control characters: ignored,
      // the characters beside them (U+00A0 among them) kept.
      {"a\xc2\x85" "b\xc2\x9b" "c\xc2\x80\xc2\x9f\xc2\xa0\r", "abc\xc2\xa0", S::Done},
      {"\xc2\x9b" "D\r", "D", S::Done},  // not the start of a left arrow
  };
  // clang-format on
  for (const auto& c : cases) {
    auto typed = Type(c.keys);
    EXPECT_EQ(typed.line, c.line) << c.keys;
    EXPECT_EQ(typed.state, c.state) << c.keys;
  }
}

TEST(LineEditor, EscapeWithNothingBehindItIsTheEscapeKeyAlone) {
  struct Case {
    std::vector<std::string> arrivals;
    std::string line;
    LineEditor::State state;
  };
  using S = LineEditor::State;
  const Case cases[] = {
      {{"a", "\x1b", "b", "\r"}, "ab", S::Done},
      {{"a", "\x1b", "\r"}, "a", S::Done},
      {{"a", "\x1b", "[", "D", "\r"}, "a[D", S::Done},  // typed one by one, not a left arrow
      {{"a", "\x1b[D", "b", "\r"}, "ba", S::Done},
      {{"caf", "\xc3", "\xa9", "\r"}, "caf\xc3\xa9", S::Done},  // a character waits for its bytes
      {{"a", "\xc2", "\x9b", "b", "\r"}, "ab", S::Done},  // and a C1 control for its second byte
  };
  for (const auto& c : cases) {
    auto typed = TypeArrivals(c.arrivals);
    EXPECT_EQ(typed.line, c.line) << c.arrivals.size();
    EXPECT_EQ(typed.state, c.state) << c.line;
  }
}

TEST(LineEditor, KeepsTheCursorAndRingsTheBellWhereAKeyCanDoNothing) {
  struct Case {
    std::string keys;
    size_t cursor;
    int bells;
  };
  const Case cases[] = {
      {"\x7f", 0, 1},  // Backspace at the start
      {"\x1b[D", 0, 1},  // Left at the start
      {"a\x1b[C", 1, 1},  // Right at the end
      {"a\x1b[3~", 1, 1},  // Delete at the end
      {"ab\x1b[Dx", 2, 0},
      {"s\xc3\xa9"
       "c\x1b[D\x1b[D",
       1, 0},  // characters, not bytes
      {"abc\x1b[H", 0, 0},
      {"abc\x1b[H\x1b[F", 3, 0},
      {"\x1b[H\x1b[F", 0, 0},  // Home and End never ring
  };
  for (const auto& c : cases) {
    auto typed = Type(c.keys);
    EXPECT_EQ(typed.cursor, c.cursor) << c.keys;
    EXPECT_EQ(typed.bells, c.bells) << c.keys;
  }
}

// What the drawing of the line redraws from: the first character the key
// put in or took out, and nothing for a key that changed no character.
TEST(LineEditor, SaysFromWhichCharacterEachKeyChangedTheLine) {
  constexpr size_t kNothing = LineEditor::kNothingChanged;
  struct Case {
    std::string keys;  // the last one's change is the one asserted
    size_t changed_from;
  };
  const Case cases[] = {
      {"a", 0},
      {"abc", 2},
      {"abc\x1b[D\x1b[D"
       "x",
       1},  // inserted in the middle
      {"abc\x7f", 2},
      {"abc\x1b[D\x1b[D\x7f", 0},  // the character before the cursor
      {"abc\x1b[H\x1b[3~", 0},  // the one under it
      {"abc\x1b[D", kNothing},  // moves change nothing
      {"abc\x1b[H", kNothing},
      {"\x7f", kNothing},  // nor do keys that ring the bell
      {"a\x1b[3~", kNothing},
  };
  for (const auto& c : cases) {
    KeyReader keys;
    LineEditor editor;
    std::optional<LineEditor::Change> last;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      for (const Key& key : keys.Feed(static_cast<unsigned char>(c.keys[i]), i + 1 < c.keys.size())) {
        last = editor.Apply(key);
      }
    }
    ASSERT_TRUE(last) << c.keys;
    EXPECT_EQ(last->changed_from, c.changed_from) << c.keys;
  }
}

}  // namespace
}  // namespace settings::questions
