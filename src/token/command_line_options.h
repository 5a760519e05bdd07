#pragma once

#include <array>
#include <span>
#include <variant>

#include "token/configuration.h"
#include "token/option_parser.h"

namespace token {

// One option of the command line and the setting it fills.
struct CommandLineOption {
  OptionSpec definition;  // name, kind, help text, default
  std::variant<TextField, BooleanField> member;
};

// The five options of the tool: the one table that the parser, the listing
// and the flag reader share.
extern const std::array<CommandLineOption, 5> kCommandLineOptions;

// The definitions of kCommandLineOptions alone, in the same order, as the
// parser and the listing take them.
std::span<const OptionSpec> CommandLineOptionSpecs();

// The record with every option-backed setting at its option's default.
Configuration WithOptionDefaults(Configuration c);

// The record with the parsed options applied in command-line order, so a
// later option overrides an earlier one.
Configuration ApplyOptions(Configuration c, const ParsedOptions& parsed);

}  // namespace token
