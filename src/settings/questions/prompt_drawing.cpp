#include "settings/questions/prompt_drawing.h"

#include <algorithm>
#include <iterator>

#include "settings/questions/text_columns.h"

namespace settings::questions {
namespace {

// SGR parameters of the question's pieces; these colours are never
// switched off.
constexpr std::string_view kMarker = "1;92";
constexpr std::string_view kMessage = "1;99";
constexpr std::string_view kCyan = "36";
constexpr std::string_view kNormal = "";

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kClearToEnd = "\x1b[J";

std::string Csi(size_t count, char final_byte) { return "\x1b[" + std::to_string(count) + final_byte; }

}  // namespace

PromptDrawing::PromptDrawing(const Question& question, size_t columns)
    : question_(question), columns_(columns) {}

std::vector<PromptDrawing::Item> PromptDrawing::Items(const LineEditor& editor, bool answered) {
  std::vector<Item> items;
  auto add = [&](std::string_view text, std::string_view style) {
    for (std::string_view character : Characters(text)) {
      items.push_back({std::string(character), style, CharacterColumns(character)});
    }
  };
  if (help_shown_ && !answered) {
    add("? " + question_.help, kCyan);
    items.push_back({"\n", kNormal, 0});
  }
  add("? ", kMarker);
  add(question_.message + " ", kMessage);
  if (!help_shown_ && !answered) {
    add("[? for help]", kCyan);
    add(" ", kNormal);
  }
  first_echo_ = items.size();
  for (const std::string& character : editor.Characters()) items.push_back(AnswerItem(character, answered));
  return items;
}

PromptDrawing::Item PromptDrawing::AnswerItem(const std::string& character, bool answered) const {
  if (question_.masked) return {"*", kNormal, 1};
  return {character, answered ? kCyan : kNormal, CharacterColumns(character)};
}

void PromptDrawing::Lay(const std::vector<Item>& items, size_t from, Layout& layout) const {
  // Where the next item goes after one placed at `place`, before any wrap;
  // the end of the help line starts the next row.
  auto after = [](const Item& item, Place place) {
    return item.text == "\n" ? Place{place.row + 1, 0} : Place{place.row, place.column + item.width};
  };
  layout.places.resize(from);
  Place at = from > 0 ? after(items[from - 1], layout.places[from - 1]) : Place{};
  for (size_t i = from; i < items.size(); ++i) {
    const Item& item = items[i];
    // A character that does not fit starts the next row (after a filled
    // last column, and a wide one in the last column alone); the end of the
    // help line has no width and never wraps.
    if (columns_ != 0 && item.width > 0 && at.column + item.width > columns_) at = {at.row + 1, 0};
    layout.places.push_back(at);
    at = after(item, at);
  }
  layout.end = at;
}

PromptDrawing::Layout PromptDrawing::Lay(const std::vector<Item>& items) const {
  Layout layout;
  Lay(items, 0, layout);
  return layout;
}

// A place at the right edge (after a filled last column) as the cursor
// stands there once the edge is dealt with: at the start of the next row.
Place PromptDrawing::Normal(Place place) const {
  if (columns_ != 0 && place.column >= columns_) return {place.row + 1, 0};
  return place;
}

Place PromptDrawing::CursorPlace(const LineEditor& editor, const Layout& layout) const {
  size_t index = first_echo_ + editor.Cursor();
  return Normal(index < layout.places.size() ? layout.places[index] : layout.end);
}

std::string PromptDrawing::MoveTo(Place place) {
  std::string out;
  if (place.row < cursor_.row) out += Csi(cursor_.row - place.row, 'A');
  if (place.row > cursor_.row) out += Csi(place.row - cursor_.row, 'B');
  if (place.column == 0 && cursor_.column != 0) {
    out += '\r';
  } else if (place.column < cursor_.column) {
    out += Csi(cursor_.column - place.column, 'D');
  } else if (place.column > cursor_.column) {
    out += Csi(place.column - cursor_.column, 'C');
  }
  cursor_ = place;
  return out;
}

// Draws the items from `from` on, the cursor standing where the first of
// them goes; every colour is reset before the drawing ends.
std::string PromptDrawing::Draw(const std::vector<Item>& items, const Layout& layout, size_t from) {
  std::string out;
  std::string_view style = kNormal;
  auto set_style = [&](std::string_view next) {
    if (next == style) return;
    if (!style.empty()) out += kReset;
    if (!next.empty()) out += "\x1b[" + std::string(next) + "m";
    style = next;
  };
  for (size_t i = from; i < items.size(); ++i) {
    const Item& item = items[i];
    if (item.text == "\n") {
      set_style(kNormal);
      out += Normal(layout.places[i]) == layout.places[i] ? "\r\n" : " \r";
      continue;
    }
    set_style(item.style);
    out += item.text;
  }
  set_style(kNormal);
  if (from < items.size() && Normal(layout.end) != layout.end) out += " \r";
  cursor_ = Normal(layout.end);
  return out;
}

std::string PromptDrawing::DrawWhole(const LineEditor& editor, bool answered) {
  auto items = Items(editor, answered);
  auto layout = Lay(items);
  std::string out = MoveTo({0, cursor_.column});
  out += "\r";
  out += kClearToEnd;
  cursor_ = {};
  out += Draw(items, layout, 0);
  if (!answered) out += MoveTo(CursorPlace(editor, layout));
  drawn_ = std::move(items);
  drawn_layout_ = std::move(layout);
  return out;
}

std::string PromptDrawing::Start() {
  LineEditor empty;
  auto items = Items(empty, false);
  auto layout = Lay(items);
  std::string out = question_.masked ? "" : "\r\x1b[2K";
  out += Draw(items, layout, 0);
  drawn_ = std::move(items);
  drawn_layout_ = std::move(layout);
  return out;
}

std::string PromptDrawing::Edited(const LineEditor& editor, size_t changed_from, size_t bells) {
  std::string out(bells, '\a');
  // The items before `first` stay as drawn; the answer's are made anew from
  // there on, and laid out from there on.
  const auto& characters = editor.Characters();
  const size_t first = first_echo_ + std::min({changed_from, characters.size(), drawn_.size() - first_echo_});
  std::vector<Item> old_tail(std::make_move_iterator(drawn_.begin() + static_cast<long>(first)),
                             std::make_move_iterator(drawn_.end()));
  drawn_.resize(first);
  for (size_t i = first - first_echo_; i < characters.size(); ++i) {
    drawn_.push_back(AnswerItem(characters[i], false));
  }
  const Place old_end = drawn_layout_.end;
  Lay(drawn_, first, drawn_layout_);
  const std::vector<Item>& items = drawn_;
  const Layout& layout = drawn_layout_;
  auto old_item = [&](size_t i) -> const Item* {
    if (i < first) return &items[i];
    return i - first < old_tail.size() ? &old_tail[i - first] : nullptr;
  };

  size_t from = first;
  while (from < items.size() && old_item(from) != nullptr && items[from].text == old_item(from)->text) ++from;
  // A combining mark shows in the cell of the character before it, so that
  // character is drawn again with it, or without it once it is gone.
  auto mark = [](const Item* item) { return item != nullptr && item->width == 0; };
  auto new_item = [&](size_t i) { return i < items.size() ? &items[i] : nullptr; };
  while (from > first_echo_ && (mark(new_item(from)) || mark(old_item(from)))) --from;
  // A row is entered by drawing the end of the row before it, never by a
  // move: the terminal then wraps by itself (and knows the rows for one
  // line), and a row below the screen's last one comes by scrolling.
  while (from > 0 && from < items.size() && items[from - 1].text != "\n" &&
         Normal(layout.places[from]).column == 0) {
    --from;
  }
  bool shorter = Normal(layout.end) < Normal(old_end);
  if (from < items.size() || shorter) {
    out += MoveTo(from < items.size() ? Normal(layout.places[from]) : Normal(layout.end));
    out += Draw(items, layout, from);
    if (shorter) out += kClearToEnd;
  }
  out += MoveTo(CursorPlace(editor, layout));
  return out;
}

std::string PromptDrawing::ShowHelp(const LineEditor& editor) {
  help_shown_ = true;
  return DrawWhole(editor, false);
}

std::string PromptDrawing::Resized(size_t columns, const LineEditor& editor) {
  if (columns == columns_) return "";
  columns_ = columns;
  // Where the terminal's own wrapping at the new width has put the cursor.
  cursor_ = CursorPlace(editor, Lay(drawn_));
  return DrawWhole(editor, false);
}

std::string PromptDrawing::Resumed(size_t columns, const LineEditor& editor) {
  columns_ = columns;
  cursor_ = {};
  return DrawWhole(editor, false);
}

// The line break after the question's last row; after a drawing that ended
// at the right edge the cursor is at the start of the next row already.
std::string PromptDrawing::LineBreak() const {
  return Normal(drawn_layout_.end) == drawn_layout_.end ? "\r\n" : "";
}

std::string PromptDrawing::Answered(const LineEditor& editor) {
  std::string out = DrawWhole(editor, true);
  return out + LineBreak();
}

std::string PromptDrawing::LeftAsItIs() {
  std::string out = MoveTo(Normal(drawn_layout_.end));
  return out + LineBreak();
}

}  // namespace settings::questions
