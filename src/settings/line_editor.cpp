/*
 * Turns raw console bytes into keys, and keys into edits of one line together with the bytes that
 * keep the screen in step. KeyReader gathers a UTF-8 character or an escape sequence in pending_
 * until the key is complete. LineEditor applies a key to characters_ and cursor_ and appends the
 * echo, cursor moves or bell to the caller's string. That string has to reach the terminal in the
 * same order, since each move is relative to the last.
 */
#include "settings/line_editor.h"

#include <utility>

namespace settings {
namespace {

constexpr char kBell = '\a';

// Zero gives no sequence at all, because terminals take a count of 0 as 1 and would still move the
// cursor.
std::string CursorLeft(size_t n) { return n == 0 ? "" : "\x1b[" + std::to_string(n) + "D"; }
std::string CursorRight(size_t n) { return n == 0 ? "" : "\x1b[" + std::to_string(n) + "C"; }

size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::optional<Key> KeyReader::Feed(unsigned char byte) {
  if (pending_.empty()) {
    switch (byte) {
      case '\r': case '\n': return Key{Key::Enter};
      case 0x04: return Key{Key::EndOfText};
      case 0x03: return Key{Key::Interrupt};
      case 0x7F: case 0x08: return Key{Key::Backspace};
      case 0x01: return Key{Key::Home};
      case 0x05: return Key{Key::End};
      case 0x1B: pending_.push_back(static_cast<char>(byte)); return std::nullopt;
      default: break;
    }
    if (byte < 0x20) return Key{Key::Ignored};
    if (byte < 0x80) return Key{Key::Character, std::string(1, static_cast<char>(byte))};
    if (byte < 0xC0) return Key{Key::Ignored};  // a stray continuation byte
    pending_.push_back(static_cast<char>(byte));
    return std::nullopt;
  }

  pending_.push_back(static_cast<char>(byte));
  if (static_cast<unsigned char>(pending_[0]) != 0x1B) {
    if ((byte & 0xC0) != 0x80) {  // broken sequence: drop it
      pending_.clear();
      return Key{Key::Ignored};
    }
    // The lead byte sets the length: 0xC3 asks for two bytes, so 0xA9 behind it completes the
    // character.
    if (pending_.size() < Utf8Length(static_cast<unsigned char>(pending_[0]))) return std::nullopt;
    return Key{Key::Character, std::exchange(pending_, {})};
  }
  // Escape sequences: ESC [ ... final byte, or ESC O x.
  if (pending_.size() == 2) {
    // The bracket itself lies in the final-byte range tested below, so without this return ESC [
    // would end at once with an empty body.
    if (byte == '[' || byte == 'O') return std::nullopt;
    pending_.clear();
    return Key{Key::Ignored};  // Escape alone, or Alt with a key
  }
  // In ESC [ 3 ~ the 3 (0x33) is below the range and waits, while ~ (0x7E) ends the sequence and
  // leaves the body 3~.
  if (byte >= 0x40 && byte <= 0x7E) {
    std::string sequence = std::exchange(pending_, {});
    std::string body = sequence.substr(2);
    if (body == "C") return Key{Key::Right};
    if (body == "D") return Key{Key::Left};
    if (body == "H" || body == "1~" || body == "7~") return Key{Key::Home};
    if (body == "F" || body == "4~" || body == "8~") return Key{Key::End};
    if (body == "3~") return Key{Key::Delete};
    return Key{Key::Ignored};
  }
  if (pending_.size() > 16) pending_.clear();
  return std::nullopt;
}

std::string LineEditor::Shown(size_t from) const {
  std::string shown;
  for (size_t i = from; i < characters_.size(); ++i) shown += masked_ ? "*" : characters_[i];
  return shown;
}

std::string LineEditor::Line() const {
  std::string line;
  for (const auto& c : characters_) line += c;
  return line;
}

LineEditor::State LineEditor::Apply(const Key& key, std::string& out) {
  switch (key.kind) {
    case Key::Enter:
    case Key::EndOfText:
      return State::Done;
    case Key::Interrupt:
      return State::Interrupted;
    case Key::Character: {
      characters_.insert(characters_.begin() + static_cast<long>(cursor_), key.text);
      ++cursor_;
      std::string rest = Shown(cursor_);
      // The tail is printed again and the cursor brought back over it: c typed between ab and d
      // writes cd, then moves left 1.
      out += (masked_ ? std::string("*") : key.text) + rest + CursorLeft(characters_.size() - cursor_);
      break;
    }
    case Key::Backspace:
      if (cursor_ == 0) {
        out += kBell;
        break;
      }
      characters_.erase(characters_.begin() + static_cast<long>(--cursor_));
      // The blank wipes the column the shorter line no longer covers, hence the extra 1: removing
      // b from abc writes a backspace, c and a blank, then moves left 2.
      out += "\b" + Shown(cursor_) + " " + CursorLeft(characters_.size() - cursor_ + 1);
      break;
    case Key::Delete:
      if (cursor_ == characters_.size()) {
        out += kBell;
        break;
      }
      characters_.erase(characters_.begin() + static_cast<long>(cursor_));
      out += Shown(cursor_) + " " + CursorLeft(characters_.size() - cursor_ + 1);
      break;
    case Key::Left:
      if (cursor_ == 0) {
        out += kBell;
      } else {
        --cursor_;
        out += CursorLeft(1);
      }
      break;
    case Key::Right:
      if (cursor_ == characters_.size()) {
        out += kBell;
      } else {
        ++cursor_;
        out += CursorRight(1);
      }
      break;
    case Key::Home:
      // The distance comes from the old position, so the move is built before cursor_ is reset.
      out += CursorLeft(cursor_);
      cursor_ = 0;
      break;
    case Key::End:
      out += CursorRight(characters_.size() - cursor_);
      cursor_ = characters_.size();
      break;
    case Key::Ignored:
      break;
  }
  return State::Editing;
}

}  // namespace settings
