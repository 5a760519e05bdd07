// The console's key events as the bytes that the line editor reads.
#include "settings/questions/key_events_windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace settings::questions {
namespace {

// Builds the event for a key going down. A unit of 0 stands for a key that produces no character,
// such as an arrow, which the decoder must then recognise by its virtual key code.
KEY_EVENT_RECORD Pressed(WORD virtual_key, wchar_t unit, WORD repeat = 1) {
  KEY_EVENT_RECORD event{};
  event.bKeyDown = TRUE;
  event.wRepeatCount = repeat;
  event.wVirtualKeyCode = virtual_key;
  event.uChar.UnicodeChar = unit;
  return event;
}

KEY_EVENT_RECORD Released(WORD virtual_key, wchar_t unit) {
  KEY_EVENT_RECORD event = Pressed(virtual_key, unit);
  event.bKeyDown = FALSE;
  return event;
}

TEST(KeyEventDecoder, GivesTheBytesTheLineEditorReads) {
  struct Case {
    const char* key;
    KEY_EVENT_RECORD event;
    std::string bytes;
  };
  // Releasing a key normally gives nothing. Alt is the exception: a character composed on the
  // number pad arrives with its release, so U+00FC there becomes the bytes c3 bc.
  const std::vector<Case> cases = {
      {"letter", Pressed('A', L'a'), "a"},
      {"letter released", Released('A', L'a'), ""},
      {"accented letter", Pressed(0, L'\u00e9'), "\xc3\xa9"},
      {"left arrow", Pressed(VK_LEFT, 0), "\x1b[D"},
      {"right arrow", Pressed(VK_RIGHT, 0), "\x1b[C"},
      {"up arrow", Pressed(VK_UP, 0), "\x1b[A"},
      {"down arrow", Pressed(VK_DOWN, 0), "\x1b[B"},
      {"Home", Pressed(VK_HOME, 0), "\x1b[H"},
      {"End", Pressed(VK_END, 0), "\x1b[F"},
      {"Delete", Pressed(VK_DELETE, 0), "\x1b[3~"},
      {"Backspace", Pressed(VK_BACK, 0x08), "\x08"},
      {"Enter", Pressed(VK_RETURN, L'\r'), "\r"},
      {"Ctrl-C", Pressed('C', 0x03), "\x03"},
      {"Ctrl-D", Pressed('D', 0x04), "\x04"},
      {"Tab", Pressed(VK_TAB, L'\t'), "\t"},
      {"Escape on Windows", Pressed(VK_ESCAPE, 0x1b), ""},
      {"Escape under Wine", Pressed(VK_ESCAPE, 0), ""},
      {"Shift", Pressed(VK_SHIFT, 0), ""},
      {"F5", Pressed(VK_F5, 0), ""},
      {"a key held down", Pressed('X', L'x', 3), "xxx"},
      {"Alt and number pad digits", Released(VK_MENU, L'\u00fc'), "\xc3\xbc"},
  };
  for (const auto& c : cases) {
    // A decoder remembers half a surrogate pair between calls, so each case gets a new one.
    KeyEventDecoder decoder;
    EXPECT_EQ(decoder.Decode(c.event), c.bytes) << c.key;
  }
}

// One decoder serves all four calls because the halves come as separate events. 0xD83D gives
// nothing yet; 0xDE00 completes 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
TEST(KeyEventDecoder, JoinsASurrogatePairIntoOneCharacter) {
  KeyEventDecoder decoder;
  EXPECT_EQ(decoder.Decode(Pressed(0, 0xD83D)), "");
  EXPECT_EQ(decoder.Decode(Pressed(0, 0xDE00)), "\xf0\x9f\x98\x80");  // U+1F600
  // The first half was used up by the pair, so the same unit now has no partner.
  EXPECT_EQ(decoder.Decode(Pressed(0, 0xDE00)), "") << "a second half alone is dropped";
  EXPECT_EQ(decoder.Decode(Pressed('A', L'a')), "a");
}

}  // namespace
}  // namespace settings::questions
