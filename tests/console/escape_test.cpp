#include "console/escape.h"

#include <gtest/gtest.h>

namespace console {
namespace {

TEST(EscapeControlBytes, KeepsTextAndEscapesControls) {
  EXPECT_EQ(EscapeControlBytes("ok \xc3\xa9\x1b[2J\r\n\x7f"), "ok \xc3\xa9\\x1b[2J\\x0d\\x0a\\x7f");
  struct Case {
    std::string_view text;
    Lines lines;
    std::string_view escaped;
  };
  // clang-format off
  const Case cases[] = {
      {"a\tb\nc", Lines::kOne, "a\\x09b\\x0ac"},
      {"a\tb\nc\r", Lines::kMany, "a\tb\nc\\x0d"},
      {"\x07\x1b]0;t\x07\x7f", Lines::kMany, "\\x07\\x1b]0;t\\x07\\x7f"},
      // C1 as raw bytes outside UTF-8: CSI, OSC.
      {"x\x9b" "2J\x9d", Lines::kOne, "x\\x9b2J\\x9d"},
      // C1 as code points U+0080 to U+009F: each byte of the sequence.
      {"\xc2\x9b" "2J\xc2\x9d\xc2\x80", Lines::kMany, "\\xc2\\x9b2J\\xc2\\x9d\\xc2\\x80"},
      // Printable UTF-8 stays: U+00A0, U+00E9, U+20AC, U+1F600.
      {"\xc2\xa0\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", Lines::kOne,
       "\xc2\xa0\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      // Continuation bytes 0x80 to 0x9F outside a valid sequence: an overlong
      // form, a surrogate, a cut sequence; other stray bytes stay.
      {"\xc1\x9b|\xed\xa0\x80|\xe2\x82|\xff\xa0", Lines::kOne, "\xc1\\x9b|\xed\xa0\\x80|\xe2\\x82|\xff\xa0"},
      // A lead byte before a control stays a stray byte once that is escaped.
      {"\xc2\x1b|\xe2\x82\x1b", Lines::kOne, "\xc2\\x1b|\xe2\\x82\\x1b"},
      // An address or a path with nothing to escape comes out byte for byte.
      {"https://auth.example/a?b=c%20d&e=%1B#f", Lines::kOne, "https://auth.example/a?b=c%20d&e=%1B#f"},
      {"", Lines::kOne, ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeControlBytes(c.text, c.lines), c.escaped) << c.text;
    // Text escaped at one place and shown through another is not escaped twice.
    EXPECT_EQ(EscapeControlBytes(c.escaped, c.lines), c.escaped) << c.text;
  }
}

TEST(EscapeForLine, CutsLongTextAfterEscapingWithoutSplittingAPiece) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string shown;
  };
  const Case cases[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "abcdef..."},
      // A line feed is one line's control like any other.
      {"ab\ncd", 10, "ab\\x0acd"},
      // The limit falls inside an escape: the whole escape goes.
      {"abcd\x1bxyz", 6, "abcd..."},
      {"abcd\x1bxyz", 8, "abcd\\x1b..."},
      // ... or inside a UTF-8 sequence (U+20AC, three bytes).
      {"abcd\xe2\x82\xacxyz", 6, "abcd..."},
      {"abcd\xe2\x82\xacxyz", 7, "abcd\xe2\x82\xac..."},
  };
  const std::string tail(1 << 20, 't');
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeForLine(c.text, c.limit), c.shown) << c.text;
    // What lies beyond the cut changes nothing.
    if (c.shown.ends_with("...")) {
      EXPECT_EQ(EscapeForLine(c.text + tail, c.limit), c.shown) << c.text;
    }
  }
  // The default keeps a line short whatever a peer sends.
  EXPECT_EQ(EscapeForLine(std::string(1 << 20, 's')), std::string(100, 's') + "...");
  EXPECT_EQ(EscapeForLine(std::string(1 << 20, '\x01')), [] {
    std::string escapes;
    for (int n = 0; n < 25; ++n) escapes += "\\x01";
    return escapes + "...";
  }());
}

// A message of several lines keeps them, and is cut the same way.
TEST(EscapeForLine, KeepsTheLinesOfAManyLineText) {
  EXPECT_EQ(EscapeForLine("a\nb\tc\x1b", 10, Lines::kMany), "a\nb\tc\\x1b");
  EXPECT_EQ(EscapeForLine("line\nline\nline", 10, Lines::kMany), "line\nline\n...");
  EXPECT_EQ(EscapeForLine("line\n" + std::string(1 << 20, '\x1b'), 10, Lines::kMany), "line\n\\x1b...");
}

}  // namespace
}  // namespace console
