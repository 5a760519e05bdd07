#include "settings/questions/key_events_windows.h"

#include <algorithm>

#include "base/utf16_windows.h"

namespace settings::questions {
namespace {

// The sequences of the keys that carry no character.
const char* CursorSequence(WORD virtual_key) {
  switch (virtual_key) {
    case VK_LEFT: return "\x1b[D";
    case VK_RIGHT: return "\x1b[C";
    case VK_UP: return "\x1b[A";
    case VK_DOWN: return "\x1b[B";
    case VK_HOME: return "\x1b[H";
    case VK_END: return "\x1b[F";
    case VK_DELETE: return "\x1b[3~";
    default: return nullptr;
  }
}

}  // namespace

std::string KeyEventDecoder::Decode(const KEY_EVENT_RECORD& event) {
  wchar_t unit = event.uChar.UnicodeChar;
  // A character typed as Alt and digits on the number pad comes with the
  // release of Alt.
  bool alt_code = !event.bKeyDown && event.wVirtualKeyCode == VK_MENU && unit != 0;
  if (!event.bKeyDown && !alt_code) return {};
  std::string once;
  if (const char* sequence = CursorSequence(event.wVirtualKeyCode); sequence && unit == 0) {
    once = sequence;
  } else if (event.wVirtualKeyCode == VK_ESCAPE || unit == 0x1b) {
    // Escape is ignored by the editor; as a byte of its own it could be
    // taken for the start of a sequence.
    return {};
  } else if (IS_HIGH_SURROGATE(unit)) {
    high_surrogate_ = unit;
    return {};
  } else if (IS_LOW_SURROGATE(unit)) {
    if (high_surrogate_ == 0) return {};  // half a character: dropped
    wchar_t pair[2] = {high_surrogate_, unit};
    high_surrogate_ = 0;
    once = base::Utf8FromUtf16(std::wstring_view(pair, 2));
  } else if (unit != 0) {
    high_surrogate_ = 0;
    once = base::Utf8FromUtf16(std::wstring_view(&unit, 1));
  } else {
    return {};
  }
  // A key held down comes as one event with a count.
  std::string bytes;
  for (WORD n = 0; n < std::max<WORD>(event.wRepeatCount, 1); ++n) bytes += once;
  return bytes;
}

}  // namespace settings::questions
