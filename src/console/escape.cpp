#include "console/escape.h"

#include <algorithm>
#include <cstdio>

#include "base/utf8.h"

namespace console {
namespace {

// C0, DEL and C1 (U+0080 to U+009F).
bool IsControl(char32_t code_point) {
  return code_point < 0x20 || code_point == 0x7F || (code_point >= 0x80 && code_point <= 0x9F);
}

}  // namespace

std::string EscapeControlBytes(std::string_view text, Lines lines) {
  std::string escaped;
  while (!text.empty()) {
    auto first = static_cast<unsigned char>(text[0]);
    auto character = base::DecodeUtf8(text);
    // Outside a valid sequence, a byte alone: a control when it is a C1 byte.
    bool control = character ? IsControl(character->code_point) : first >= 0x80 && first <= 0x9F;
    if (lines == Lines::kMany && (first == '\n' || first == '\t')) control = false;
    size_t length = character ? character->length : 1;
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

std::string EscapeForLine(std::string_view text, std::size_t limit, Lines lines) {
  // Every byte comes out as one byte or more, and a piece (a UTF-8 sequence)
  // is at most four bytes: what lies beyond limit + 4 bytes is cut anyway, so
  // a megabyte costs no more than a hundred bytes.
  std::string escaped = EscapeControlBytes(text.substr(0, std::min(text.size(), limit + 4)), lines);
  if (escaped.size() <= limit) return escaped;
  // Back to the start of the piece the limit falls in: an escape (\xNN, so
  // its backslash is at most three bytes back) or a UTF-8 sequence.
  std::size_t cut = limit;
  for (std::size_t back = 1; back <= 3 && back <= cut; ++back) {
    if (escaped.compare(cut - back, 2, "\\x") == 0) {
      cut -= back;
      break;
    }
  }
  while (cut > 0 && (static_cast<unsigned char>(escaped[cut]) & 0xC0) == 0x80) --cut;
  escaped.resize(cut);
  return escaped + "...";
}

}  // namespace console
