// The questions' escape sequences as the steps a Windows console carries out.
#include "settings/questions/console_drawing_windows.h"

#include <gtest/gtest.h>

namespace settings::questions {
namespace {

// Colours keep their parameters as text, while cursor moves carry a count. The sequence that ends
// in "?25l" yields no step, so "z" directly follows the move up as the tenth.
TEST(SplitDrawing, SeparatesColoursCursorMovesAndText) {
  auto steps = SplitDrawing("\r\x1b[2K\x1b[1;92m? \x1b[0mab\x1b[2D\x1b[C\x1b[1A\x1b[?25lz");
  // Must be fatal: the indexes below would otherwise read past the end.
  ASSERT_EQ(steps.size(), 10u);
  EXPECT_EQ(steps[0].kind, DrawStep::Text);
  EXPECT_EQ(steps[0].text, "\r");
  EXPECT_EQ(steps[1].kind, DrawStep::ClearLine);
  EXPECT_EQ(steps[2].kind, DrawStep::Colour);
  EXPECT_EQ(steps[2].text, "1;92");
  EXPECT_EQ(steps[3].text, "? ");
  EXPECT_EQ(steps[4].kind, DrawStep::Colour);
  EXPECT_EQ(steps[4].text, "0");
  EXPECT_EQ(steps[5].text, "ab");
  EXPECT_EQ(steps[6].kind, DrawStep::CursorLeft);
  EXPECT_EQ(steps[6].count, 2);
  EXPECT_EQ(steps[7].kind, DrawStep::CursorRight);
  // A move without a number counts as 1.
  EXPECT_EQ(steps[7].count, 1);
  EXPECT_EQ(steps[8].kind, DrawStep::CursorUp);
  EXPECT_EQ(steps[8].count, 1);
  EXPECT_EQ(steps[9].text, "z");
}

TEST(SplitDrawing, DropsOtherSequencesAndKeepsTheTextAroundThem) {
  auto steps = SplitDrawing("a\x1b[?25lb\x1b[");
  // The dropped sequence does not split the text, so "a" and "b" form one step, and the unfinished
  // sequence at the end adds nothing.
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].text, "ab");
}

TEST(SplitDrawing, TakesCursorDownAndClearingToTheEndOfTheScreen) {
  auto steps = SplitDrawing("\x1b[3B\x1b[J\x1b[0J\x1b[2Ja\x1b[K");
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0].kind, DrawStep::CursorDown);
  EXPECT_EQ(steps[0].count, 3);
  EXPECT_EQ(steps[1].kind, DrawStep::ClearToEnd);
  EXPECT_EQ(steps[2].kind, DrawStep::ClearToEnd);
  EXPECT_EQ(steps[3].text, "a");  // the whole screen and the rest of a line are never cleared
}

TEST(ApplyColour, TurnsTheQuestionColoursIntoAttributes) {
  // The blue background shows that a foreground colour replaces only the foreground bits.
  const WORD normal = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE | BACKGROUND_BLUE;
  struct Case {
    const char* parameters;
    WORD attributes;
  };
  const Case cases[] = {
      {"1;92", FOREGROUND_GREEN | FOREGROUND_INTENSITY | BACKGROUND_BLUE},
      {"1;99", normal | FOREGROUND_INTENSITY},  // 99 leaves the colour
      {"36", FOREGROUND_GREEN | FOREGROUND_BLUE | BACKGROUND_BLUE},
      {"31", FOREGROUND_RED | BACKGROUND_BLUE},
      {"97", normal | FOREGROUND_INTENSITY},
      {"0", normal},
      {"", normal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ApplyColour(normal, normal, c.parameters), c.attributes) << c.parameters;
  }
  // The loop passes the same value as current and normal attributes, so only this call shows that
  // "0" restores the second argument, background included, and does not keep the first.
  EXPECT_EQ(ApplyColour(FOREGROUND_RED, normal, "0"), normal);
}

}  // namespace
}  // namespace settings::questions
