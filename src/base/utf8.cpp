#include "base/utf8.h"

namespace base {
namespace {

// How far the text follows the rules of one sequence: the length its first
// byte announces (0 when it starts none), how many of its bytes from the
// first are acceptable, and the code point they carry.
struct Scan {
  size_t needed = 0;
  size_t accepted = 0;
  char32_t code_point = 0;
};

Scan ScanSequence(std::string_view text) {
  Scan scan;
  if (text.empty()) return scan;
  auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead < 0x80) {
    return {1, 1, lead};
  } else if (lead >= 0xC2 && lead <= 0xDF) {  // 0xC0 and 0xC1 start only overlong forms
    scan.needed = 2;
    scan.code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    scan.needed = 3;
    scan.code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;  // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    scan.needed = 4;
    scan.code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;  // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return scan;
  }
  for (scan.accepted = 1; scan.accepted < scan.needed && scan.accepted < text.size(); ++scan.accepted) {
    unsigned char next = byte(scan.accepted);
    if (next < low || next > high) break;
    scan.code_point = scan.code_point << 6 | (next & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return scan;
}

}  // namespace

std::optional<Utf8Character> DecodeUtf8(std::string_view text) {
  Scan scan = ScanSequence(text);
  if (scan.needed == 0 || scan.accepted < scan.needed) return std::nullopt;
  return Utf8Character{scan.code_point, scan.needed};
}

bool IsUtf8Prefix(std::string_view text) {
  Scan scan = ScanSequence(text);
  return scan.needed != 0 && scan.accepted == text.size() && scan.accepted < scan.needed;
}

}  // namespace base
