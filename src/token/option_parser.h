#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace token {

enum class OptionKind { Text, Boolean };

struct OptionSpec {
  std::string name;
  OptionKind kind;
  std::string help;
  std::string default_text;  // "true"/"false" for a boolean option
};

using OptionValue = std::variant<std::string, bool>;

struct OptionAssignment {
  std::string name;
  OptionValue value;
  bool operator==(const OptionAssignment&) const = default;
};

// The options found, in command-line order; a later one overrides an earlier.
struct ParsedOptions {
  std::vector<OptionAssignment> assignments;
};
struct HelpRequested {};
struct OptionError {
  std::string message;  // one line, without the line feed
};
using ParseOutcome = std::variant<ParsedOptions, HelpRequested, OptionError>;

// Parses the arguments after the program name. Stops at the first argument
// that is not an option, and after "--".
ParseOutcome ParseOptions(std::span<const OptionSpec> options, std::span<const std::string> args);

// "Usage of PROGRAM:\n"
std::string UsageHeading(std::string_view program);

// One entry per option, in byte order of the names.
std::string OptionListing(std::span<const OptionSpec> options);

// The text between double quotes, with quotes and backslashes escaped, and
// everything that is not a printable character: a byte that is not UTF-8 as
// \xNN, a non-printable character as \xNN below U+0080, else \uNNNN or
// \UNNNNNNNN (lower-case hexadecimal).
std::string QuoteText(std::string_view text);

}  // namespace token
