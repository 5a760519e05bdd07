#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace console {

// Whether a text may span lines: one of many lines keeps its line feeds and tabs.
enum class Lines { kOne, kMany };

// The one rule for outside text on the console (addresses, paths, values
// from the settings file, texts from the network): control characters
// become \xNN, so that such text cannot drive the terminal. Escaped are the
// C0 and DEL bytes, bytes 0x80 to 0x9F outside a valid UTF-8 sequence, and
// each byte of the code points U+0080 to U+009F. Everything else, valid
// UTF-8 included, stays byte for byte, so a text without control
// characters comes out unchanged, and escaping twice changes nothing more.
std::string EscapeControlBytes(std::string_view text, Lines lines = Lines::kOne);

// Outside text for a place in a one-line message: escaped as above, then, when
// longer than `limit` bytes, cut to at most that many followed by "...", so
// that a peer that sends a megabyte gets a line of a hundred bytes. The cut
// never splits an escape or a UTF-8 sequence. With Lines::kMany, for a
// message that may span lines, line feeds and tabs stay as they are.
std::string EscapeForLine(std::string_view text, std::size_t limit = 100, Lines lines = Lines::kOne);

}  // namespace console
