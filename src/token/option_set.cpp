#include "token/option_set.h"

#include <cstdlib>

#include "console/logger.h"
#include "console/output.h"

namespace token {

void OptionSet::SetCommandLine(int argc, const char* const* argv) {
  program_ = argc > 0 ? argv[0] : "";
  arguments_.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void OptionSet::Add(OptionSpec definition, std::function<void(const OptionValue&)> assign) {
  for (const auto& option : options_) {
    if (option.definition.name == definition.name) console::Log().Fatal("flag redefined: " + definition.name);
  }
  options_.push_back({std::move(definition), std::move(assign)});
}

void OptionSet::Register(std::string name, std::string help, std::string& target) {
  Add({std::move(name), OptionKind::Text, std::move(help), target},
      [&target](const OptionValue& value) { target = std::get<std::string>(value); });
}

void OptionSet::Register(std::string name, std::string help, bool& target) {
  Add({std::move(name), OptionKind::Boolean, std::move(help), target ? "true" : "false"},
      [&target](const OptionValue& value) { target = std::get<bool>(value); });
}

std::vector<OptionSpec> OptionSet::Specs() const {
  std::vector<OptionSpec> specs;
  for (const auto& option : options_) specs.push_back(option.definition);
  return specs;
}

void OptionSet::Parse() {
  auto specs = Specs();
  auto outcome = ParseOptions(specs, arguments_);
  if (auto* parsed = std::get_if<ParsedOptions>(&outcome)) {
    for (const auto& assignment : parsed->assignments) {
      for (const auto& option : options_) {
        if (option.definition.name == assignment.name) option.assign(assignment.value);
      }
    }
    // The bound variables belong to the caller; only the listing is used from here on.
    for (auto& option : options_) option.assign = nullptr;
    return;
  }
  std::string text;
  if (auto* error = std::get_if<OptionError>(&outcome)) text = error->message + "\n";
  text += UsageHeading(program_) + OptionListing(specs);
  console::WriteStderr(text);
  std::exit(std::holds_alternative<HelpRequested>(outcome) ? 0 : 2);
}

void OptionSet::PrintListing() const { console::WriteStderr(OptionListing(Specs())); }

OptionSet& CommandLine() {
  static OptionSet option_set;
  return option_set;
}

}  // namespace token
