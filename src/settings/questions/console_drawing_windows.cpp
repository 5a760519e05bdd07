/*
 * Replays the escape sequences of a terminal drawing on a Windows console by means of console
 * calls. SplitDrawing cuts the bytes into steps without touching the console, and Draw carries
 * them out in order, with ApplyColour working out the attributes. Draw carries the attributes from
 * one colour step to the next, but asks the console for the cursor again before a move or a
 * clearing. SplitDrawing keeps nothing between calls, so a sequence has to lie whole within one
 * call's bytes.
 */
#include "settings/questions/console_drawing_windows.h"

#include <algorithm>
#include <charconv>

#include "console/console_windows.h"

namespace settings::questions {
namespace {

// Intensity counts as part of the text colour here; the background bits lie outside the mask and
// so survive a colour change.
constexpr WORD kTextColours = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE | FOREGROUND_INTENSITY;

// ANSI numbers colours red = 1, green = 2, blue = 4; the console the other
// way round.
WORD ConsoleColour(int ansi) {
  // For 36 the caller passes 6, which is 2 + 4: green and blue, so cyan.
  WORD colour = 0;
  if (ansi & 1) colour |= FOREGROUND_RED;
  if (ansi & 2) colour |= FOREGROUND_GREEN;
  if (ansi & 4) colour |= FOREGROUND_BLUE;
  return colour;
}

int CountOf(std::string_view parameters) {
  int count = 0;
  auto [end, error] = std::from_chars(parameters.data(), parameters.data() + parameters.size(), count);
  // A missing, zero, malformed or overflowing count becomes 1, so "ESC [ D" moves one column.
  if (error != std::errc() || end != parameters.data() + parameters.size() || count < 1) return 1;
  return count;
}

// Moves the cursor by so many columns and rows, stopping at the edges of
// the screen buffer.
void MoveBy(HANDLE console, const CONSOLE_SCREEN_BUFFER_INFO& info, int columns, int rows) {
  // Worked out as int and clamped before the narrowing to SHORT: 10 to the left from column 4
  // gives 0, not -6.
  int x = std::clamp(info.dwCursorPosition.X + columns, 0, info.dwSize.X - 1);
  int y = std::clamp(info.dwCursorPosition.Y + rows, 0, info.dwSize.Y - 1);
  SetConsoleCursorPosition(console, COORD{static_cast<SHORT>(x), static_cast<SHORT>(y)});
}

// Blanks `count` cells from `from` on, in the normal colours.
void Blank(HANDLE console, WORD normal, COORD from, DWORD count) {
  DWORD done = 0;
  // Characters and attributes are filled separately. Both fills run on across row ends and leave
  // the cursor where it is.
  FillConsoleOutputCharacterW(console, L' ', count, from, &done);
  FillConsoleOutputAttribute(console, normal, count, from, &done);
}

}  // namespace

std::vector<DrawStep> SplitDrawing(std::string_view bytes) {
  std::vector<DrawStep> steps;
  auto add_text = [&](std::string_view text) {
    if (text.empty()) return;
    // Text on both sides of a dropped sequence ends up in one step.
    if (!steps.empty() && steps.back().kind == DrawStep::Text) {
      steps.back().text += text;
    } else {
      steps.push_back({DrawStep::Text, std::string(text)});
    }
  };
  size_t start = 0;
  while (start < bytes.size()) {
    size_t escape = bytes.find("\x1b[", start);
    if (escape == std::string_view::npos) {
      add_text(bytes.substr(start));
      break;
    }
    add_text(bytes.substr(start, escape - start));
    size_t end = escape + 2;
    while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x3F) ++end;
    if (end == bytes.size()) break;  // a sequence cut off: nothing to show of it
    // For "ESC [ 1;92m" at offset 0, end is 6 and the four bytes from offset 2 are taken: "1;92".
    std::string_view parameters = bytes.substr(escape + 2, end - escape - 2);
    switch (bytes[end]) {
      case 'm': steps.push_back({DrawStep::Colour, std::string(parameters)}); break;
      case 'D': steps.push_back({DrawStep::CursorLeft, {}, CountOf(parameters)}); break;
      case 'C': steps.push_back({DrawStep::CursorRight, {}, CountOf(parameters)}); break;
      case 'A': steps.push_back({DrawStep::CursorUp, {}, CountOf(parameters)}); break;
      case 'B': steps.push_back({DrawStep::CursorDown, {}, CountOf(parameters)}); break;
      case 'K':
        if (parameters == "2") steps.push_back({DrawStep::ClearLine, {}});
        break;
      case 'J':
        if (parameters.empty() || parameters == "0") steps.push_back({DrawStep::ClearToEnd, {}});
        break;
      default: break;
    }
    // Goes past the final byte whether or not a step was made, so an unknown sequence leaves
    // nothing behind in the text.
    start = end + 1;
  }
  return steps;
}

WORD ApplyColour(WORD current, WORD normal, std::string_view parameters) {
  if (parameters.empty()) return normal;
  WORD attributes = current;
  while (true) {
    size_t semicolon = parameters.find(';');
    std::string_view piece = parameters.substr(0, semicolon);
    // Stays -1 when the piece does not start with a number or overflows, and then no branch below
    // matches.
    int number = -1;
    std::from_chars(piece.data(), piece.data() + piece.size(), number);
    if (piece.empty() || number == 0) {
      attributes = normal;
    } else if (number == 1) {
      attributes |= FOREGROUND_INTENSITY;
    } else if (number >= 30 && number <= 37) {
      // The mask clears intensity too, so it is put back from the old attributes: "1;32" gives
      // bright green.
      attributes = static_cast<WORD>((attributes & ~kTextColours) | ConsoleColour(number - 30) |
                                     (attributes & FOREGROUND_INTENSITY));
    } else if (number >= 90 && number <= 97) {
      attributes =
          static_cast<WORD>((attributes & ~kTextColours) | ConsoleColour(number - 90) | FOREGROUND_INTENSITY);
    } else if (number == 39) {
      attributes = static_cast<WORD>((attributes & ~kTextColours) | (normal & kTextColours));
    }
    if (semicolon == std::string_view::npos) break;
    parameters.remove_prefix(semicolon + 1);
  }
  return attributes;
}

void Draw(HANDLE console, WORD normal, const std::vector<DrawStep>& steps) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(console, &info)) return;
  WORD attributes = info.wAttributes;
  for (const DrawStep& step : steps) {
    if (step.kind == DrawStep::Text) {
      console::WriteToConsole(console, step.text);
      continue;
    }
    if (step.kind == DrawStep::Colour) {
      attributes = ApplyColour(attributes, normal, step.text);
      SetConsoleTextAttribute(console, attributes);
      continue;
    }
    // Text written since the last step has moved the cursor, so its place is read afresh.
    if (!GetConsoleScreenBufferInfo(console, &info)) return;
    const COORD at = info.dwCursorPosition;
    const DWORD width = static_cast<DWORD>(info.dwSize.X);
    switch (step.kind) {
      case DrawStep::CursorLeft: MoveBy(console, info, -step.count, 0); break;
      case DrawStep::CursorRight: MoveBy(console, info, step.count, 0); break;
      case DrawStep::CursorUp: MoveBy(console, info, 0, -step.count); break;
      case DrawStep::CursorDown: MoveBy(console, info, 0, step.count); break;
      case DrawStep::ClearLine: Blank(console, normal, COORD{0, at.Y}, width); break;
      case DrawStep::ClearToEnd: {
        DWORD rows_below = static_cast<DWORD>(info.dwSize.Y - at.Y - 1);
        // The rest of the cursor's row and then the full rows below: at column 10, row 20 of an 80
        // by 25 buffer, 70 + 4 * 80 = 390 cells.
        Blank(console, normal, at, width - static_cast<DWORD>(at.X) + rows_below * width);
        break;
      }
      default: break;
    }
  }
}

}  // namespace settings::questions
