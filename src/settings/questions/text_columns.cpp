/*
 * Cuts UTF-8 text into characters and tells how many terminal columns one of them fills.
 * Characters yields the pieces; CharacterColumns takes one such piece, decodes it to a code point
 * and looks that up in two constant tables of ranges, falling back to one column. No state is kept
 * between calls.
 */
#include "settings/questions/text_columns.h"

#include <algorithm>
#include <array>

#include "base/utf8.h"

namespace settings::questions {
namespace {

// Both ends belong to the range, so a single code point has first equal to last.
struct Range {
  char32_t first;
  char32_t last;
};

// Sorted, for a binary search.
constexpr std::array kNoColumns{
    Range{0x0300, 0x036F}, Range{0x0483, 0x0489},   Range{0x0591, 0x05BD}, Range{0x05BF, 0x05BF},
    Range{0x05C1, 0x05C2}, Range{0x05C4, 0x05C5},   Range{0x05C7, 0x05C7}, Range{0x0610, 0x061A},
    Range{0x061C, 0x061C}, Range{0x064B, 0x065F},   Range{0x0670, 0x0670}, Range{0x06D6, 0x06DC},
    Range{0x06DF, 0x06E4}, Range{0x06E7, 0x06E8},   Range{0x06EA, 0x06ED}, Range{0x1160, 0x11FF},
    Range{0x1AB0, 0x1AFF}, Range{0x1DC0, 0x1DFF},   Range{0x200B, 0x200F}, Range{0x202A, 0x202E},
    Range{0x2060, 0x2064}, Range{0x20D0, 0x20FF},   Range{0xFE00, 0xFE0F}, Range{0xFE20, 0xFE2F},
    Range{0xFEFF, 0xFEFF}, Range{0xE0100, 0xE01EF},
};

// Must stay sorted and free of overlaps too. The gaps count: U+303F lies between two ranges and so
// takes one column.
constexpr std::array kTwoColumns{
    Range{0x1100, 0x115F},   Range{0x231A, 0x231B},   Range{0x2329, 0x232A},   Range{0x23E9, 0x23EC},
    Range{0x23F0, 0x23F0},   Range{0x23F3, 0x23F3},   Range{0x25FD, 0x25FE},   Range{0x2614, 0x2615},
    Range{0x2648, 0x2653},   Range{0x267F, 0x267F},   Range{0x2693, 0x2693},   Range{0x26A1, 0x26A1},
    Range{0x26AA, 0x26AB},   Range{0x26BD, 0x26BE},   Range{0x26C4, 0x26C5},   Range{0x26CE, 0x26CE},
    Range{0x26D4, 0x26D4},   Range{0x26EA, 0x26EA},   Range{0x26F2, 0x26F3},   Range{0x26F5, 0x26F5},
    Range{0x26FA, 0x26FA},   Range{0x26FD, 0x26FD},   Range{0x2705, 0x2705},   Range{0x270A, 0x270B},
    Range{0x2728, 0x2728},   Range{0x274C, 0x274C},   Range{0x274E, 0x274E},   Range{0x2753, 0x2755},
    Range{0x2757, 0x2757},   Range{0x2795, 0x2797},   Range{0x27B0, 0x27B0},   Range{0x27BF, 0x27BF},
    Range{0x2B1B, 0x2B1C},   Range{0x2B50, 0x2B50},   Range{0x2B55, 0x2B55},   Range{0x2E80, 0x303E},
    Range{0x3041, 0x33FF},   Range{0x3400, 0x4DBF},   Range{0x4E00, 0x9FFF},   Range{0xA000, 0xA4CF},
    Range{0xA960, 0xA97F},   Range{0xAC00, 0xD7A3},   Range{0xF900, 0xFAFF},   Range{0xFE10, 0xFE19},
    Range{0xFE30, 0xFE6F},   Range{0xFF00, 0xFF60},   Range{0xFFE0, 0xFFE6},   Range{0x16FE0, 0x16FE4},
    Range{0x17000, 0x18CFF}, Range{0x1B000, 0x1B2FF}, Range{0x1F004, 0x1F004}, Range{0x1F0CF, 0x1F0CF},
    Range{0x1F18E, 0x1F18E}, Range{0x1F191, 0x1F19A}, Range{0x1F200, 0x1F251}, Range{0x1F300, 0x1F64F},
    Range{0x1F680, 0x1F6FF}, Range{0x1F900, 0x1F9FF}, Range{0x1FA70, 0x1FAFF}, Range{0x20000, 0x2FFFD},
    Range{0x30000, 0x3FFFD},
};

template <size_t N>
bool Within(const std::array<Range, N>& ranges, char32_t c) {
  // Finds the first range that starts beyond c, which leaves the one before it as the sole
  // candidate. For U+05C3 in kNoColumns that is 05C1-05C2, which ends too early, so the answer is
  // false. A c below the first range has no candidate at all.
  auto after = std::upper_bound(ranges.begin(), ranges.end(), c,
                                [](char32_t value, const Range& range) { return value < range.first; });
  return after != ranges.begin() && c <= std::prev(after)->last;
}

// The code point of a whole UTF-8 character; U+FFFD for anything else.
char32_t CodePoint(std::string_view character) {
  // Bytes left over behind the first character also give U+FFFD. It is in neither table, so a
  // stray byte counts as one column.
  auto decoded = base::DecodeUtf8(character);
  return decoded && decoded->length == character.size() ? decoded->code_point : 0xFFFD;
}

}  // namespace

size_t CharacterColumns(std::string_view character) {
  char32_t c = CodePoint(character);
  if (Within(kNoColumns, c)) return 0;
  if (Within(kTwoColumns, c)) return 2;
  return 1;
}

// The views point into the caller's buffer, which must outlive them.
std::vector<std::string_view> Characters(std::string_view text) {
  std::vector<std::string_view> characters;
  while (!text.empty()) {
    auto character = base::DecodeUtf8(text);
    // A byte that cannot be decoded is stepped over alone, so the loop moves on and picks up the
    // next valid character.
    size_t length = character ? character->length : 1;
    characters.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return characters;
}

}  // namespace settings::questions
