#include "token/option_parser.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "base/utf8.h"

namespace token {
namespace {

const OptionSpec* Find(std::span<const OptionSpec> options, std::string_view name) {
  for (const auto& option : options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

std::optional<bool> ParseBooleanWord(std::string_view word) {
  static constexpr std::array<std::string_view, 6> kTrue{"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse{"0", "f", "F", "FALSE", "false", "False"};
  if (std::find(kTrue.begin(), kTrue.end(), word) != kTrue.end()) return true;
  if (std::find(kFalse.begin(), kFalse.end(), word) != kFalse.end()) return false;
  return std::nullopt;
}

// Code points that are not printable beyond ASCII: controls, format
// characters, separators other than the ASCII space, and private use.
// Unassigned code points are not listed; they are written as they are.
struct CodePointRange {
  char32_t first, last;
};
constexpr CodePointRange kNotPrintable[] = {
    {0x0080, 0x00A0},   {0x00AD, 0x00AD},    {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},    {0x08E2, 0x08E2},   {0x1680, 0x1680},   {0x180E, 0x180E},
    {0x2000, 0x200F},   {0x2028, 0x202F},    {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},
    {0xE000, 0xF8FF},   {0xFDD0, 0xFDEF},    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F},  {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
};

bool IsPrintable(char32_t code_point) {
  if (code_point < 0x80) return code_point >= 0x20 && code_point != 0x7F;
  if ((code_point & 0xFFFE) == 0xFFFE) return false;  // the last two of every plane
  return std::none_of(std::begin(kNotPrintable), std::end(kNotPrintable), [&](const CodePointRange& range) {
    return code_point >= range.first && code_point <= range.last;
  });
}

}  // namespace

ParseOutcome ParseOptions(std::span<const OptionSpec> options, std::span<const std::string> args) {
  ParsedOptions parsed;
  size_t next = 0;
  while (next < args.size()) {
    const std::string& arg = args[next];
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) break;  // "--" ends the options
      dashes = 2;
    }
    std::string_view name = std::string_view(arg).substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return OptionError{"bad flag syntax: " + arg};
    }
    ++next;

    std::optional<std::string_view> inline_value;
    if (auto equals = name.find('=', 1); equals != std::string_view::npos) {
      inline_value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }

    const OptionSpec* option = Find(options, name);
    if (option == nullptr) {
      if (name == "h" || name == "help") return HelpRequested{};
      return OptionError{"flag provided but not defined: -" + std::string(name)};
    }

    if (option->kind == OptionKind::Boolean) {
      bool value = true;
      if (inline_value) {
        auto word = ParseBooleanWord(*inline_value);
        if (!word) {
          return OptionError{"invalid boolean value " + QuoteText(*inline_value) + " for -" +
                             std::string(name) + ": parse error"};
        }
        value = *word;
      }
      parsed.assignments.push_back({std::string(name), value});
      continue;
    }

    if (inline_value) {
      parsed.assignments.push_back({std::string(name), std::string(*inline_value)});
    } else if (next < args.size()) {
      parsed.assignments.push_back({std::string(name), args[next++]});
    } else {
      return OptionError{"flag needs an argument: -" + std::string(name)};
    }
  }
  return parsed;
}

std::string UsageHeading(std::string_view program) { return "Usage of " + std::string(program) + ":\n"; }

std::string OptionListing(std::span<const OptionSpec> options) {
  std::vector<const OptionSpec*> sorted;
  for (const auto& option : options) sorted.push_back(&option);
  std::sort(sorted.begin(), sorted.end(),
            [](const OptionSpec* a, const OptionSpec* b) { return a->name < b->name; });

  static constexpr std::string_view kContinuation = "\n    \t";
  std::string listing;
  for (const OptionSpec* option : sorted) {
    std::string entry = "  -" + option->name;
    if (option->kind == OptionKind::Text) entry += " string";
    entry += entry.size() <= 4 ? std::string_view("\t") : kContinuation;
    for (char c : option->help) {
      if (c == '\n') {
        entry += kContinuation;
      } else {
        entry += c;
      }
    }
    if (option->kind == OptionKind::Text && !option->default_text.empty()) {
      entry += " (default " + QuoteText(option->default_text) + ")";
    } else if (option->kind == OptionKind::Boolean && option->default_text != "false") {
      entry += " (default " + option->default_text + ")";
    }
    listing += entry + "\n";
  }
  return listing;
}

std::string QuoteText(std::string_view text) {
  std::string quoted = "\"";
  for (size_t i = 0; i < text.size();) {
    auto character = base::DecodeUtf8(text.substr(i));
    if (!character) {  // not UTF-8: the byte as \xNN
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(text[i]));
      quoted += escaped;
      ++i;
      continue;
    }
    std::string_view written = text.substr(i, character->length);
    i += character->length;
    switch (character->code_point) {
      case '"': quoted += "\\\""; continue;
      case '\\': quoted += "\\\\"; continue;
      case '\a': quoted += "\\a"; continue;
      case '\b': quoted += "\\b"; continue;
      case '\f': quoted += "\\f"; continue;
      case '\n': quoted += "\\n"; continue;
      case '\r': quoted += "\\r"; continue;
      case '\t': quoted += "\\t"; continue;
      case '\v': quoted += "\\v"; continue;
      default: break;
    }
    if (IsPrintable(character->code_point)) {
      quoted += written;
      continue;
    }
    char escaped[16];
    auto code_point = static_cast<unsigned long>(character->code_point);
    if (code_point < 0x80) {
      std::snprintf(escaped, sizeof escaped, "\\x%02lx", code_point);
    } else if (code_point < 0x10000) {
      std::snprintf(escaped, sizeof escaped, "\\u%04lx", code_point);
    } else {
      std::snprintf(escaped, sizeof escaped, "\\U%08lx", code_point);
    }
    quoted += escaped;
  }
  return quoted + "\"";
}

}  // namespace token
