#include "settings/questions/text_columns.h"

#include <gtest/gtest.h>

namespace settings::questions {
namespace {

TEST(CharacterColumns, WideEastAsianAndEmojiTwoCombiningMarksNone) {
  struct Case {
    const char* character;
    size_t columns;
  };
  const Case cases[] = {
      {"a", 1},
      {"\xc3\xa9", 1},  // é, precomposed
      {"\xc2\xa0", 1},  // no-break space
      {"\xd0\x96", 1},  // Cyrillic
      {"\xe6\xbc\xa2", 2},  // 漢
      {"\xe3\x81\x82", 2},  // Hiragana
      {"\xea\xb0\x80", 2},  // Hangul syllable, the first
      {"\xed\x9e\xa3", 2},  // and the last
      {"\xed\x9e\xa4", 1},  // just after them
      {"\xef\xbc\xa1", 2},  // fullwidth A
      {"\xef\xbd\xa1", 1},  // halfwidth ideographic full stop
      {"\xf0\x9f\x98\x80", 2},  // U+1F600, an emoji
      {"\xf0\xa0\x80\x80", 2},  // U+20000, CJK extension B
      {"\xcc\x81", 0},  // combining acute accent
      {"\xd6\xb0", 0},  // Hebrew point sheva
      {"\xd6\xbe", 1},  // Hebrew maqaf, punctuation among the points
      {"\xd9\x8b", 0},  // Arabic fathatan
      {"\xe2\x80\x8b", 0},  // zero width space
      {"\xef\xb8\x8f", 0},  // variation selector 16
      {"\xef\xbb\xbf", 0},  // zero width no-break space
      {"\xe0\xa4\xbf", 1},  // a Devanagari vowel sign: not among the marks taken as none
      {"\xff", 1},  // a stray byte: as a replacement character
  };
  for (const auto& c : cases) EXPECT_EQ(CharacterColumns(c.character), c.columns) << c.character;
}

TEST(Characters, SplitsUtf8AndLeavesBrokenBytesAlone) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(Characters("a\xc3\xa9\xe6\xbc\xa2\xf0\x9f\x98\x80"),
            (V{"a", "\xc3\xa9", "\xe6\xbc\xa2", "\xf0\x9f\x98\x80"}));
  EXPECT_EQ(Characters("\xc3"
                       "a\xe6\xbc"),
            (V{"\xc3", "a", "\xe6", "\xbc"}));
  // An overlong form and a surrogate are not characters.
  EXPECT_EQ(Characters("\xe0\x80\xaf\xed\xa0\x80"), (V{"\xe0", "\x80", "\xaf", "\xed", "\xa0", "\x80"}));
  EXPECT_EQ(Characters(""), V{});
}

}  // namespace
}  // namespace settings::questions
