#include "console/escape.h"

#include <algorithm>
#include <cstdio>

namespace console {
namespace {

// The length of the valid UTF-8 sequence at the start of the text, or 0 when
// it does not start with one (an overlong form, a surrogate, a stray byte).
size_t Utf8SequenceLength(std::string_view text) {
  auto at = [&text](size_t i) -> unsigned char {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
  };
  auto continuation = [](unsigned char c) { return c >= 0x80 && c <= 0xBF; };
  unsigned char first = at(0);
  if (first < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at(1) < low || at(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!continuation(at(i))) return 0;
  }
  return length;
}

}  // namespace

std::string EscapeControlBytes(std::string_view text, Lines lines) {
  std::string escaped;
  while (!text.empty()) {
    auto first = static_cast<unsigned char>(text[0]);
    size_t length = Utf8SequenceLength(text);
    bool control = first < 0x20 || first == 0x7F ||
                   (length == 0 && first >= 0x80 && first <= 0x9F) ||  // a stray C1 byte
                   (length == 2 && first == 0xC2 && static_cast<unsigned char>(text[1]) <= 0x9F);  // U+0080..U+009F
    if (lines == Lines::kMany && (first == '\n' || first == '\t')) control = false;
    length = std::max<size_t>(length, 1);
    if (control) {
      for (char c : text.substr(0, length)) {
        char code[5];
        std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(c));
        escaped += code;
      }
    } else {
      escaped += text.substr(0, length);
    }
    text.remove_prefix(length);
  }
  return escaped;
}

}  // namespace console
