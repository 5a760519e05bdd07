#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace settings::file {

// The YAML 1.1 types of a plain scalar, by the whole of its text. Each is a
// single pass over the text without recursion, so a value of any length
// costs no stack.

// "", "~", "null", "Null" or "NULL".
bool IsNullWord(std::string_view text);

// The boolean a YAML 1.1 boolean word stands for ("y", "yes", "true", "on"
// and "n", "no", "false", "off", each in lower case, capitalised or upper
// case, and "Y", "N"); nullopt for any other text.
std::optional<bool> BooleanWord(std::string_view text);

// An integer: an optional sign, then binary 0b..., hexadecimal 0x...,
// octal 0..., decimal, or base 60 (1:20:30); "_" may stand among the digits.
bool IsIntForm(std::string_view text);

// A floating-point number: an optional sign, then digits with a point
// (either side may be empty) and an optional exponent, digits with an
// exponent, base 60 with a point (1:20:30.5), or .inf; or .nan unsigned.
bool IsFloatForm(std::string_view text);

// A date (2001-12-14, or 2024-1-2 with one-digit month and day), alone or
// with a time of day after "T", "t" or blanks, a fraction of a second, and
// a zone ("Z", or a sign, the hours and optionally ":" and the minutes),
// which blanks may precede.
bool IsTimestampForm(std::string_view text);

// The type of a plain scalar in "!!" short form: !!null, !!bool, !!int,
// !!float, !!timestamp or, for any other text, !!str.
std::string PlainScalarTag(std::string_view text);

}  // namespace settings::file
