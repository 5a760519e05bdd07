#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace settings::questions {

// How many columns of a terminal one character (its UTF-8 bytes) takes:
// - 2 for the wide and fullwidth characters of East Asian scripts (CJK
//   ideographs, Kana, Hangul syllables, fullwidth forms) and for the emoji
//   blocks;
// - 0 for the combining marks of the general combining blocks and of Hebrew
//   and Arabic, the zero-width format characters (U+200B-U+200F,
//   U+202A-U+202E, U+2060-U+2064, U+FEFF), variation selectors and Hangul
//   vowel and final jamo;
// - 1 for everything else, combining marks of other scripts included.
// Terminals do not all agree (emoji vary most); where one differs, the
// cursor stands off by the difference until the question is drawn again.
size_t CharacterColumns(std::string_view character);

// The characters of UTF-8 text, each as its bytes; a byte that starts no
// whole, valid character (an overlong form or a surrogate is none) stands
// alone.
std::vector<std::string_view> Characters(std::string_view text);

}  // namespace settings::questions
