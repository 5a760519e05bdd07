#pragma once

#include <windows.h>

#include <string>

namespace settings::questions {

// Turns the console's key events into the bytes a terminal would send for
// them, which the line editor's KeyReader already understands: the arrows,
// Home, End and Delete as escape sequences, Backspace, Enter, Ctrl-C and
// Ctrl-D as their control characters, and typed characters as UTF-8. A
// character outside the Basic Multilingual Plane arrives as two events (a
// surrogate pair), so the decoder keeps the first half until the second.
class KeyEventDecoder {
 public:
  // The bytes for one event; empty for events that type nothing (a key
  // released, Shift pressed, Escape, a function key).
  std::string Decode(const KEY_EVENT_RECORD& event);

 private:
  wchar_t high_surrogate_ = 0;
};

}  // namespace settings::questions
