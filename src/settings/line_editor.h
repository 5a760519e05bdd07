#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace settings {

// A key as the console delivers it, after escape sequences are recognised.
struct Key {
  enum Kind { Character, Enter, EndOfText, Interrupt, Backspace, Delete, Left, Right, Home, End };
  Key(Kind k, std::string t = {}) : kind(k), text(std::move(t)) {}
  Kind kind;
  std::string text;  // the UTF-8 character, for Character
};

// Splits console bytes into keys; holds a partial sequence until it is whole.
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

// Edits one line: keys in, the line and the bytes to echo out. It knows
// nothing of the terminal, so it is tested without one.
class LineEditor {
 public:
  enum class State { Editing, Done, Interrupted };
  explicit LineEditor(bool masked) : masked_(masked) {}

  // Applies the key; the echo, cursor moves and bells go to `out`.
  State Apply(const Key& key, std::string& out);
  std::string Line() const;
  // The line as echoed, with the cursor moved back to its place: what a
  // redrawn question shows after its message.
  std::string Echo() const;
  void Clear() { characters_.clear(); cursor_ = 0; }

 private:
  std::string Shown(size_t from) const;
  std::vector<std::string> characters_;
  size_t cursor_ = 0;
  bool masked_;
};

}  // namespace settings
