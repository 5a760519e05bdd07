#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace base {

// One character of UTF-8 text: its code point and the bytes it takes.
struct Utf8Character {
  char32_t code_point = 0;
  size_t length = 0;
};

// The character whose UTF-8 sequence starts the text, or none when the text
// does not start with a valid one: it is empty, starts with a byte that
// starts no sequence, or breaks off or strays before the sequence ends.
// Strict: overlong forms, surrogates (U+D800-U+DFFF) and values above
// U+10FFFF are not valid. What to do with an invalid byte is the caller's.
std::optional<Utf8Character> DecodeUtf8(std::string_view text);

// Whether the whole text is the beginning of a valid sequence that more
// bytes could still complete ("\xe2\x82" of "\xe2\x82\xac"), for a reader
// that receives a character's bytes one at a time.
bool IsUtf8Prefix(std::string_view text);

}  // namespace base
