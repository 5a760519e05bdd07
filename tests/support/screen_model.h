#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// What a terminal of a given width shows after the bytes written to it, so
// that tests can assert what is visible rather than which bytes drew it.
// It understands what the questions write: UTF-8 text (U+4E00-U+9FFF and
// U+AC00-U+D7A3 two columns wide, U+0300-U+036F none, the rest one), CR, LF,
// BS, TAB (stops every 8 columns), BEL, CSI n A/B/C/D, CSI K (0, 2), CSI J (0); colours and other
// sequences are taken and ignored. It wraps as the common terminals do: a
// character that fills the last column leaves the cursor there until the
// next character, which starts the next row; a wide character that does
// not fit moves to the next row whole. When the width changes, each line is
// wrapped again at the new width and the cursor keeps its place in it (as
// VTE, konsole and the Windows console do). With a height, the screen shows
// that many rows: the cursor moves (CSI A, CSI B) stop at its top and bottom,
// and a line feed or a wrap on the bottom row scrolls it; the rows scrolled
// away stay among Rows(). Without one the screen grows downward.
class ScreenModel {
 public:
  explicit ScreenModel(size_t columns, size_t height = 0);

  void Feed(std::string_view bytes);
  void Resize(size_t columns);

  // Each row's text without trailing blanks; trailing empty rows left out.
  std::vector<std::string> Rows() const;
  size_t CursorRow() const { return row_; }
  size_t CursorColumn() const { return column_; }

 private:
  struct Cell {
    std::string text;  // empty: a blank
    bool continuation = false;  // the right half of a wide character
  };
  struct Row {
    std::vector<Cell> cells;
    bool wrapped = false;  // the line goes on in the next row
  };

  void Put(std::string_view character, size_t width);
  void Down();  // a line feed
  void Control(char byte);
  void Sequence(std::string_view parameters, char final_byte);
  Row& CurrentRow();
  Row& RowAt(size_t index);

  size_t columns_;
  size_t height_;
  size_t top_ = 0;  // the screen's first row
  std::vector<Row> rows_;
  size_t row_ = 0;
  size_t column_ = 0;
  bool pending_wrap_ = false;  // the last column was just filled
  std::string input_;  // an unfinished character or sequence
};

}  // namespace testing_support
