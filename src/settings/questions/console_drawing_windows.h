#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace settings::questions {

// The questions draw with escape sequences (colours, cursor moves, line
// clearing). A Windows console takes its colours as attributes and its
// cursor moves as calls, so the drawing is split into steps first. The
// steps mean what the sequences mean on a terminal: the cursor moves stop
// at the edges of the screen buffer, ClearLine ("ESC [ 2 K") blanks the
// cursor's row and ClearToEnd ("ESC [ J", "ESC [ 0 J") everything from the
// cursor to the end of the screen buffer; neither moves the cursor.
struct DrawStep {
  enum Kind { Text, Colour, CursorLeft, CursorRight, CursorUp, CursorDown, ClearLine, ClearToEnd };
  Kind kind;
  std::string text;  // Text: the characters; Colour: the SGR parameters ("1;92")
  int count = 0;  // cursor moves: how far
};

// Splits the bytes into steps; escape sequences that are none of the above
// are dropped.
std::vector<DrawStep> SplitDrawing(std::string_view bytes);

// The attributes after an SGR sequence: 0 (or nothing) goes back to
// `normal`, 1 adds intensity, 30-37 and 90-97 set the text colour (the
// second range bright), 39 the normal text colour; others (99 among them)
// change nothing.
WORD ApplyColour(WORD current, WORD normal, std::string_view parameters);

// Carries the steps out on a console screen buffer; `normal` is the
// attributes the question started with.
void Draw(HANDLE console, WORD normal, const std::vector<DrawStep>& steps);

}  // namespace settings::questions
