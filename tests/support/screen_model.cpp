/*
 * Turns terminal output into a grid of cells that tests can read as text. Feed splits the bytes
 * into characters, control bytes and escape sequences, and hands them to Put, Control and
 * Sequence, which share the cursor and the pending wrap. Rows are numbered from the first one ever
 * written, and top_ marks where the visible screen begins among them. Resize joins wrapped rows
 * back into lines and cuts them anew, which relies on the wrapped flags that Put sets. Widths must
 * be above zero, since the code subtracts one from them and divides by them.
 */
#include "support/screen_model.h"

#include <algorithm>
#include <charconv>

namespace testing_support {
namespace {

// The lead byte alone decides the length; a stray continuation byte counts as a character of one
// byte, so Feed still moves on.
size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  return 1;
}

// Joins the payload bits of each byte: E4 B8 AD gives 0x4000 | 0xE00 | 0x2D, which is U+4E2D.
// Continuation bytes are not checked.
char32_t CodePoint(std::string_view character) {
  auto byte = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(character[i])); };
  switch (character.size()) {
    case 2: return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3: return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    case 4: return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
    default: return byte(0);
  }
}

size_t Width(char32_t c) {
  if (c >= 0x300 && c <= 0x36F) return 0;
  if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3)) return 2;
  return 1;
}

// Reads the leading number only, so "12;5" gives 12; empty parameters, or ones that start with no
// digit such as "?25", give `none`.
size_t Number(std::string_view parameters, size_t none) {
  size_t n = 0;
  auto [end, error] = std::from_chars(parameters.data(), parameters.data() + parameters.size(), n);
  if (parameters.empty() || error != std::errc()) return none;
  return n;
}

}  // namespace

ScreenModel::ScreenModel(size_t columns, size_t height) : columns_(columns), height_(height) {}

void ScreenModel::Down() {
  ++row_;
  // With a height of 3 and top_ at 0, moving from row 2 to row 3 sets top_ to 1; the rows
  // themselves stay where they are.
  if (height_ != 0 && row_ >= top_ + height_) top_ = row_ + 1 - height_;
}

ScreenModel::Row& ScreenModel::RowAt(size_t index) {
  // Growing may move the rows, so a reference from an earlier call must not be used after this
  // one.
  if (rows_.size() <= index) rows_.resize(index + 1);
  return rows_[index];
}

ScreenModel::Row& ScreenModel::CurrentRow() { return RowAt(row_); }

void ScreenModel::Feed(std::string_view bytes) {
  input_.append(bytes);
  size_t used = 0;
  while (used < input_.size()) {
    std::string_view rest = std::string_view(input_).substr(used);
    unsigned char first = static_cast<unsigned char>(rest[0]);
    if (first == 0x1B) {
      if (rest.size() < 2) break;
      if (rest[1] != '[') {
        used += 2;
        continue;
      }
      size_t end = 2;
      while (end < rest.size() && rest[end] >= 0x20 && rest[end] <= 0x3F) ++end;
      if (end == rest.size()) break;
      Sequence(rest.substr(2, end - 2), rest[end]);
      used += end + 1;
      continue;
    }
    if (first < 0x20 || first == 0x7F) {
      Control(static_cast<char>(first));
      ++used;
      continue;
    }
    size_t length = Utf8Length(first);
    // An unfinished character stays in input_ for the next Feed, as an unfinished sequence does
    // above, so a write may be split at any byte.
    if (rest.size() < length) break;
    std::string_view character = rest.substr(0, length);
    Put(character, Width(CodePoint(character)));
    used += length;
  }
  input_.erase(0, used);
}

void ScreenModel::Put(std::string_view character, size_t width) {
  if (width == 0) {
    if (!pending_wrap_ && column_ == 0) return;
    // A combining mark joins the character before the cursor. While a wrap is pending the cursor
    // still stands on that character, so the last column is taken; from the right half of a wide
    // character the search steps back to the left, which holds the text.
    size_t at = pending_wrap_ ? columns_ - 1 : column_ - 1;
    auto& cells = CurrentRow().cells;
    while (at > 0 && at < cells.size() && cells[at].continuation) --at;
    if (at < cells.size()) cells[at].text.append(character);
    return;
  }
  // In 10 columns, a wide character at column 9 would need 11, so it wraps and leaves the last
  // cell unused.
  if (pending_wrap_ || column_ + width > columns_) {
    CurrentRow().wrapped = true;
    Down();
    column_ = 0;
    pending_wrap_ = false;
  }
  auto& cells = CurrentRow().cells;
  // Cells that the cursor skipped over become blanks here.
  if (cells.size() < column_ + width) cells.resize(column_ + width);
  cells[column_] = Cell{std::string(character), false};
  if (width == 2) cells[column_ + 1] = Cell{"", true};
  column_ += width;
  if (column_ >= columns_) {
    column_ = columns_ - 1;
    pending_wrap_ = true;
  }
}

void ScreenModel::Control(char byte) {
  switch (byte) {
    case '\r': column_ = 0; break;
    case '\n': Down(); break;
    case '\b':
      if (column_ > 0 && !pending_wrap_) --column_;
      break;
    // From column 5 to 8, and from 8 to 16, but not beyond the last column.
    case '\t': column_ = std::min(column_ / 8 * 8 + 8, columns_ - 1); break;
    default: return;  // the bell and others show nothing
  }
  pending_wrap_ = false;
}

void ScreenModel::Sequence(std::string_view parameters, char final_byte) {
  // A missing count and a count of 0 both move by one. The erasing sequences read their parameter
  // again, as 0 has its own meaning there.
  size_t n = std::max<size_t>(Number(parameters, 1), 1);
  switch (final_byte) {
    case 'A': row_ = row_ >= top_ + n ? row_ - n : top_; break;
    case 'B': row_ = height_ == 0 ? row_ + n : std::min(row_ + n, top_ + height_ - 1); break;
    case 'C': column_ = std::min(column_ + n, columns_ - 1); break;
    case 'D': column_ = column_ >= n ? column_ - n : 0; break;
    case 'K': {
      auto& cells = CurrentRow().cells;
      if (Number(parameters, 0) == 2) {
        cells.clear();
      } else if (cells.size() > column_) {
        cells.resize(column_);
      }
      break;
    }
    case 'J': {
      if (Number(parameters, 0) != 0) return;
      Row& row = CurrentRow();
      if (row.cells.size() > column_) row.cells.resize(column_);
      row.wrapped = false;
      rows_.resize(row_ + 1);
      break;
    }
    // Returning here keeps the pending wrap, so a colour change after the last column was filled
    // does not make the next character overwrite it.
    default: return;  // colours and the rest change no cell
  }
  pending_wrap_ = false;
}

void ScreenModel::Resize(size_t columns) {
  // The lines as the terminal knows them, and the cursor's place in its line.
  std::vector<std::vector<Cell>> lines;
  size_t cursor_line = 0, cursor_offset = 0;
  bool line_open = false;
  for (size_t r = 0; r < std::max(rows_.size(), row_ + 1); ++r) {
    const Row& row = RowAt(r);
    if (!line_open) lines.emplace_back();
    auto& line = lines.back();
    size_t start = line.size();
    line.insert(line.end(), row.cells.begin(), row.cells.end());
    // Padded to the old width, so that each wrapped row adds exactly columns_ to the offsets in
    // its line, even where a wide character left the last cell unused.
    if (row.wrapped) line.resize(start + columns_);
    if (r == row_) {
      cursor_line = lines.size() - 1;
      // A pending wrap counts as one past the last cell: 10 characters in 10 columns give offset
      // 10, not 9.
      cursor_offset = start + column_ + (pending_wrap_ ? 1 : 0);
    }
    line_open = row.wrapped;
  }
  columns_ = columns;
  rows_.clear();
  pending_wrap_ = false;
  for (size_t l = 0; l < lines.size(); ++l) {
    auto& line = lines[l];
    while (!line.empty() && line.back().text.empty() && !line.back().continuation) line.pop_back();
    size_t first = rows_.size();
    // At least one row, so that an empty line keeps its place; 23 cells at width 10 take 3.
    size_t count = std::max<size_t>(1, (line.size() + columns - 1) / columns);
    for (size_t k = 0; k < count; ++k) {
      Row row;
      auto from = line.begin() + static_cast<long>(std::min(line.size(), k * columns));
      auto to = line.begin() + static_cast<long>(std::min(line.size(), (k + 1) * columns));
      row.cells.assign(from, to);
      row.wrapped = k + 1 < count;
      rows_.push_back(std::move(row));
    }
    if (l != cursor_line) continue;
    // The cursor stands just after text that fills its last row: offset 10 at width 5 becomes the
    // second row, column 4, with the wrap pending again.
    if (cursor_offset > 0 && cursor_offset % columns == 0 && cursor_offset >= line.size()) {
      row_ = first + cursor_offset / columns - 1;
      column_ = columns - 1;
      pending_wrap_ = true;
    } else {
      row_ = first + cursor_offset / columns;
      column_ = cursor_offset % columns;
    }
    for (size_t r = first; r < row_; ++r) RowAt(r).wrapped = true;
  }
  // The cursor's row at the bottom of the screen, or the screen from the first row.
  top_ = height_ != 0 && row_ + 1 > height_ ? row_ + 1 - height_ : 0;
}

std::vector<std::string> ScreenModel::Rows() const {
  std::vector<std::string> shown;
  for (const Row& row : rows_) {
    std::string text;
    for (const Cell& cell : row.cells) {
      // A wide character adds its text once, so a position in the string is not always a column.
      if (cell.continuation) continue;
      text += cell.text.empty() ? " " : cell.text;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    shown.push_back(std::move(text));
  }
  while (!shown.empty() && shown.back().empty()) shown.pop_back();
  return shown;
}

}  // namespace testing_support
