#include "token/option_parser.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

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

// Length of the UTF-8 sequence starting at text[i] if it is well formed and
// printable beyond ASCII, else 0.
size_t PrintableUtf8Length(std::string_view text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  return length;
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

std::string UsageHeading(std::string_view program) {
  return "Usage of " + std::string(program) + ":\n";
}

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
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      if (size_t length = PrintableUtf8Length(text, i)) {
        quoted.append(text.substr(i, length));
        i += length;
        continue;
      }
    }
    ++i;
    switch (c) {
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
    if (c < 0x20 || c >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      quoted += escaped;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

}  // namespace token
