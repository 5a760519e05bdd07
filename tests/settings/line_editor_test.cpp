/*
 * Runs raw terminal bytes through a KeyReader, hands the keys it recognises to a LineEditor, and
 * checks the resulting line, state and echo. The reader remembers unfinished sequences, so one
 * reader must see all bytes of an input in order.
 */
#include "settings/line_editor.h"

#include <gtest/gtest.h>

namespace settings {
namespace {

struct Typed {
  std::string line;
  std::string echo;
  LineEditor::State state = LineEditor::State::Editing;
};

Typed Type(std::string_view bytes, bool masked = false) {
  KeyReader keys;
  LineEditor editor(masked);
  Typed typed;
  // Taken as unsigned because bytes such as 0xc3 would be negative where char is signed.
  for (unsigned char byte : bytes) {
    auto key = keys.Feed(byte);
    if (!key) continue;
    typed.state = editor.Apply(*key, typed.echo);
    // Enter, Ctrl-D or Ctrl-C ends the input; bytes behind it are never fed.
    if (typed.state != LineEditor::State::Editing) break;
  }
  typed.line = editor.Line();
  return typed;
}

TEST(LineEditor, EditsAtTheCursorAndEndsOnEnterOrCtrlD) {
  struct Case {
    std::string keys;
    std::string line;
    LineEditor::State state;
  };
  using S = LineEditor::State;
  // Some literals are split because a hex escape swallows following hex digits: "\x7fc" would be
  // one escape.
  const Case cases[] = {
      {"abc\r", "abc", S::Done},
      {"abc\n", "abc", S::Done},
      {"abc\x04", "abc", S::Done},
      {"ab\x7f" "c\r", "ac", S::Done},
      {"ac\x1b[Db\r", "abc", S::Done},                 // left arrow, insert
      {"abc\x1b[H\x1b[3~\r", "bc", S::Done},          // Home, Delete
      {"abc\x1b[D\x1b[D\x1b[F" "d\r", "abcd", S::Done},  // End
      {"a\tb\x1a\x1b[A\r", "ab", S::Done},            // Tab, Ctrl-Z, up arrow ignored
      {"caf\xc3\xa9\x7f" "e\r", "cafe", S::Done},     // UTF-8 character deleted whole
      {" x \r", " x ", S::Done},
      {"abc\x03", "abc", S::Interrupted},
  };
  for (const auto& c : cases) {
    auto typed = Type(c.keys);
    EXPECT_EQ(typed.line, c.line) << c.keys;
    EXPECT_EQ(typed.state, c.state) << c.keys;
  }
}

TEST(LineEditor, EchoesAsterisksWhenMaskedAndRingsTheBellAtTheEdges) {
  EXPECT_EQ(Type("s\xc3\xa9" "c\r", true).echo, "***");
  EXPECT_EQ(Type("\x7f").echo, "\a");
  EXPECT_EQ(Type("\x1b[D").echo, "\a");
  EXPECT_EQ(Type("a\x1b[C").echo, "a\a");
  // Inserting x prints it and the b behind it, then steps back one column.
  EXPECT_EQ(Type("ab\x1b[Dx").echo, "ab\x1b[1Dxb\x1b[1D");
}

}  // namespace
}  // namespace settings
