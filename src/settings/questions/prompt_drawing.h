#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "settings/questions/line_editor.h"
#include "settings/questions/question.h"

namespace settings::questions {

// A place on the terminal, the rows counted from the question's first row.
struct Place {
  size_t row = 0;
  size_t column = 0;
  friend auto operator<=>(const Place&, const Place&) = default;
};

// The bytes that draw one question on a terminal `columns` wide (0: of no
// known width, where nothing is taken to wrap), from its first drawing to
// its last. It writes nothing itself, so it is tested without a terminal.
//
// A question longer than the terminal is wide wraps onto further rows. The
// drawing knows where each character falls (text_columns.h gives the
// widths; a masked answer is one column per character), which row the
// cursor is on and how far the question reaches, so that
// - a redraw moves up to the question's first row, clears to the end of
//   the screen, draws the question and puts the cursor back in the answer;
// - an edit draws the answer again only from the first character that
//   changed, clearing behind it when the answer got shorter, and costs no
//   more than what it draws (a character added at the end of a long answer
//   writes that character alone);
// - moves of the cursor go across rows.
// A terminal that fills its last column keeps the cursor there until the
// next character (a Windows console moves on at once); whenever a drawing
// ends exactly at the right edge it writes a blank and a carriage return,
// which leaves the cursor at the start of the next row on either kind.
// The question is taken to start at the first column, where a question
// starts after the line break of the one before.
class PromptDrawing {
 public:
  PromptDrawing(const Question& question, size_t columns);

  // The question line as it first appears: a text question first clears the
  // row the cursor is on, a masked one draws from where the cursor stands.
  std::string Start();
  // After keys: the echo of what changed, the move of the cursor, and the
  // bell `bells` times. `changed_from` is the first character the keys
  // changed since the last drawing (the least of their changed_from).
  std::string Edited(const LineEditor& editor, size_t changed_from, size_t bells);
  // The help line above the question, which loses its hint from now on.
  std::string ShowHelp(const LineEditor& editor);
  // The terminal is now `columns` wide. It has wrapped what it showed again
  // at the new width, with the cursor keeping its place in the text (as
  // the Windows console, VTE, konsole and most others do); the question is
  // drawn again from its first row as it falls at that width.
  std::string Resized(size_t columns, const LineEditor& editor);
  // The process went on after a stop, and the screen may hold what ran
  // meanwhile (a shell's job messages): the question is drawn anew from the
  // row the cursor is on.
  std::string Resumed(size_t columns, const LineEditor& editor);
  // A text answer: the help line and the question replaced by one line, the
  // question without its hint and the answer in cyan, then a line break.
  std::string Answered(const LineEditor& editor);
  // The question left as it is, the cursor at the start of the row below
  // it: the end of a masked answer, and Ctrl-C.
  std::string LeftAsItIs();

 private:
  struct Item {
    std::string text;  // one character, or "\n" for the end of the help line
    std::string_view style;  // SGR parameters; empty for the normal colours
    size_t width = 0;
  };
  struct Layout {
    std::vector<Place> places;  // where each item starts
    Place end;  // after the last one; may be at the right edge
  };

  std::vector<Item> Items(const LineEditor& editor, bool answered);
  Item AnswerItem(const std::string& character, bool answered) const;
  // Lays the items out from `from` on, those before it standing as in `layout`.
  void Lay(const std::vector<Item>& items, size_t from, Layout& layout) const;
  Layout Lay(const std::vector<Item>& items) const;
  Place Normal(Place place) const;
  Place CursorPlace(const LineEditor& editor, const Layout& layout) const;
  std::string MoveTo(Place place);
  std::string Draw(const std::vector<Item>& items, const Layout& layout, size_t from);
  std::string DrawWhole(const LineEditor& editor, bool answered);
  std::string LineBreak() const;

  const Question& question_;
  size_t columns_;
  bool help_shown_ = false;
  size_t first_echo_ = 0;  // the index of the answer's first item
  std::vector<Item> drawn_;  // what the terminal shows
  Layout drawn_layout_;  // where that stands; it ends at the right edge, maybe
  Place cursor_;  // where the terminal's cursor is
};

}  // namespace settings::questions
