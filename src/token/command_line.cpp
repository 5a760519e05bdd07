#include "token/command_line.h"

#include "console/output.h"
#include "console/process_exit.h"
#include "token/command_line_options.h"

namespace token {

void CommandLineArguments::Set(int argc, const char* const* argv) {
  program_ = argc > 0 ? argv[0] : "";
  arguments_.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

ParsedOptions CommandLineArguments::ParseOrExit() const {
  auto specs = CommandLineOptionSpecs();
  auto outcome = ParseOptions(specs, arguments_);
  if (auto* parsed = std::get_if<ParsedOptions>(&outcome)) return std::move(*parsed);
  std::string text;
  if (auto* error = std::get_if<OptionError>(&outcome)) text = error->message + "\n";
  text += UsageHeading(program_) + OptionListing(specs);
  console::WriteStderr(text);
  console::EndProcess(std::holds_alternative<HelpRequested>(outcome) ? 0 : 2);
}

void CommandLineArguments::PrintListing() const {
  console::WriteStderr(OptionListing(CommandLineOptionSpecs()));
}

CommandLineArguments& CommandLine() {
  static CommandLineArguments command_line;
  return command_line;
}

}  // namespace token
