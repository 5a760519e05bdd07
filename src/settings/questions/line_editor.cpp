#include "settings/questions/line_editor.h"

#include <algorithm>
#include <utility>

#include "base/utf8.h"

namespace settings::questions {
namespace {

constexpr unsigned char kEscape = 0x1B;

// The key an escape sequence stands for (the part after "ESC [" or
// "ESC O"); the up and down arrows and every other sequence are ignored.
std::optional<Key> CursorKey(std::string_view body) {
  if (body == "C") return Key{Key::Right};
  if (body == "D") return Key{Key::Left};
  if (body == "H" || body == "1~" || body == "7~") return Key{Key::Home};
  if (body == "F" || body == "4~" || body == "8~") return Key{Key::End};
  if (body == "3~") return Key{Key::Delete};
  return std::nullopt;
}

std::optional<Key> SingleByteKey(unsigned char byte) {
  switch (byte) {
    case '\r':
    case '\n': return Key{Key::Enter};
    case 0x04: return Key{Key::EndOfText};
    case 0x03: return Key{Key::Interrupt};
    case 0x7F:
    case 0x08: return Key{Key::Backspace};
    default: break;
  }
  if (byte >= 0x20 && byte < 0x7F) return Key{Key::Character, std::string(1, static_cast<char>(byte))};
  return std::nullopt;  // other control characters, stray or invalid bytes
}

// How the bytes at the front of `bytes` read: the number used (0 while the
// key they start is not complete yet) and the key, if they make one.
struct Reading {
  size_t used = 0;
  std::optional<Key> key;
};

// `known`: how many of the bytes were there already when they last made an
// incomplete sequence, so that a long one is not read again from its start
// for each byte that comes.
Reading EscapeSequence(std::string_view bytes, bool more_waiting, size_t known) {
  // Escape alone, or not followed by a whole cursor-key sequence among the
  // bytes that have arrived: the Escape is dropped by itself and what
  // follows is read as keys of its own.
  const Reading escape_alone{1, std::nullopt};
  const Reading incomplete = more_waiting ? Reading{} : escape_alone;
  if (bytes.size() == 1) return incomplete;
  if (bytes[1] == 'O') {  // ESC O and one final byte
    if (bytes.size() == 2) return incomplete;
    unsigned char final_byte = static_cast<unsigned char>(bytes[2]);
    if (final_byte < 0x40 || final_byte > 0x7E) return escape_alone;
    return {3, CursorKey(bytes.substr(2, 1))};
  }
  if (bytes[1] != '[') return escape_alone;
  size_t i = std::max<size_t>(2, known);  // ESC [, parameter bytes, one final byte
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x3F) ++i;
  if (i == bytes.size()) return incomplete;
  if (bytes[i] < 0x40 || bytes[i] > 0x7E) return escape_alone;
  return {i + 1, CursorKey(bytes.substr(2, i - 1))};
}

Reading NextKey(std::string_view bytes, bool more_waiting, size_t known) {
  unsigned char first = static_cast<unsigned char>(bytes[0]);
  if (first == kEscape) return EscapeSequence(bytes, more_waiting, known);
  if (first < 0x80) return {1, SingleByteKey(first)};
  if (base::IsUtf8Prefix(bytes)) return {};  // the rest of the character is still to come
  auto character = base::DecodeUtf8(bytes);
  // A stray byte, or a broken character: only its first byte is dropped.
  if (!character) return {1, std::nullopt};
  // U+0080-U+009F, the C1 controls (CSI among them).
  if (character->code_point <= 0x9F) return {character->length, std::nullopt};
  return {character->length, Key{Key::Character, std::string(bytes.substr(0, character->length))}};
}

}  // namespace

std::vector<Key> KeyReader::Feed(unsigned char byte, bool more_waiting) {
  // What is pending is one key still incomplete.
  const size_t known = pending_.size();
  pending_.push_back(static_cast<char>(byte));
  std::vector<Key> keys;
  size_t used = 0;
  while (used < pending_.size()) {
    Reading reading = NextKey(std::string_view(pending_).substr(used), more_waiting, used == 0 ? known : 0);
    if (reading.used == 0) break;
    if (reading.key) keys.push_back(std::move(*reading.key));
    used += reading.used;
  }
  pending_.erase(0, used);
  return keys;
}

std::string LineEditor::Line() const {
  std::string line;
  for (const auto& c : characters_) line += c;
  return line;
}

LineEditor::Change LineEditor::Apply(const Key& key) {
  switch (key.kind) {
    case Key::Enter:
    case Key::EndOfText: return {State::Done};
    case Key::Interrupt: return {State::Interrupted};
    case Key::Character:
      characters_.insert(characters_.begin() + static_cast<long>(cursor_), key.text);
      return {State::Editing, false, cursor_++};
    case Key::Backspace:
      if (cursor_ == 0) return {State::Editing, true};
      characters_.erase(characters_.begin() + static_cast<long>(--cursor_));
      return {State::Editing, false, cursor_};
    case Key::Delete:
      if (cursor_ == characters_.size()) return {State::Editing, true};
      characters_.erase(characters_.begin() + static_cast<long>(cursor_));
      return {State::Editing, false, cursor_};
    case Key::Left:
      if (cursor_ == 0) return {State::Editing, true};
      --cursor_;
      break;
    case Key::Right:
      if (cursor_ == characters_.size()) return {State::Editing, true};
      ++cursor_;
      break;
    case Key::Home: cursor_ = 0; break;
    case Key::End: cursor_ = characters_.size(); break;
  }
  return {State::Editing};
}

}  // namespace settings::questions
