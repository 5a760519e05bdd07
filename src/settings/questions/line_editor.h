#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace settings::questions {

// A key as the console delivers it, after escape sequences are recognised.
struct Key {
  enum Kind { Character, Enter, EndOfText, Interrupt, Backspace, Delete, Left, Right, Home, End };
  Key(Kind k, std::string t = {}) : kind(k), text(std::move(t)) {}
  Kind kind;
  std::string text;  // the UTF-8 character, for Character
};

// Splits console bytes into keys; holds a partial sequence until it is whole.
// Control characters, C0 (below U+0020, DEL) and C1 (U+0080-U+009F) alike,
// type nothing: those with a key of their own become that key, the rest are
// dropped.
// A key that arrives as several bytes (an arrow, an accented letter) reaches
// the console all at once, so an Escape with nothing behind it that has
// arrived yet is the Escape key itself, which is ignored.
class KeyReader {
 public:
  // Feeds one byte; `more_waiting` tells whether further bytes have already
  // arrived behind it. Returns the keys this byte completes, often none. An
  // Escape or a broken character never takes the byte after it with it.
  std::vector<Key> Feed(unsigned char byte, bool more_waiting);

 private:
  std::string pending_;
};

// Edits one line: keys in, the line and the cursor's place in it out. It
// knows nothing of the terminal (the drawing is PromptDrawing's), so it is
// tested without one.
class LineEditor {
 public:
  enum class State { Editing, Done, Interrupted };
  static constexpr size_t kNothingChanged = static_cast<size_t>(-1);
  struct Change {
    State state = State::Editing;
    bool bell = false;  // the key could do nothing here (Backspace at the start, ...)
    // The first character the key put in, took out or moved: those before
    // it are as they were. kNothingChanged for a move of the cursor alone.
    size_t changed_from = kNothingChanged;
  };
  Change Apply(const Key& key);
  std::string Line() const;
  // The characters, each as its UTF-8 bytes, and the cursor: the number of
  // characters before it.
  const std::vector<std::string>& Characters() const { return characters_; }
  size_t Cursor() const { return cursor_; }
  void Clear() {
    characters_.clear();
    cursor_ = 0;
  }

 private:
  std::vector<std::string> characters_;
  size_t cursor_ = 0;
};

}  // namespace settings::questions
