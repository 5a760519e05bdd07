#include "token/command_line_options.h"

#include <string>
#include <type_traits>
#include <vector>

namespace token {
namespace {

const std::string kCredentialsPage =
    "https://console.developers.google.com/project/<project-id>/apiui/credential";

template <class Visitor>
void WithMember(const CommandLineOption& option, Configuration& c, Visitor visit) {
  std::visit([&](auto member) { visit(c.*member); }, option.member);
}

}  // namespace

const std::array<CommandLineOption, 5> kCommandLineOptions{{
    {{"clientKey", OptionKind::Text, "(Required) The OAuth2 client key. \nCopy from " + kCredentialsPage, ""},
     &Configuration::ClientID},
    {{"clientSecret", OptionKind::Text, "(Required) The OAuth2 client secret. Copy from " + kCredentialsPage,
      ""},
     &Configuration::ClientSecret},
    {{"c", OptionKind::Boolean, "output generated key to console", "false"}, &Configuration::ToConsole},
    {{"f", OptionKind::Boolean, "output generated key to file", "true"}, &Configuration::ToFile},
    {{"filePath", OptionKind::Text, "Filepath at which to output the generated auth key.",
      std::string(kDefaultKeyFile)},
     &Configuration::Filepath},
}};

std::span<const OptionSpec> CommandLineOptionSpecs() {
  static const std::vector<OptionSpec> specs = [] {
    std::vector<OptionSpec> list;
    for (const auto& option : kCommandLineOptions) list.push_back(option.definition);
    return list;
  }();
  return specs;
}

Configuration WithOptionDefaults(Configuration c) {
  for (const auto& option : kCommandLineOptions) {
    WithMember(option, c, [&](auto& field) {
      if constexpr (std::is_same_v<std::decay_t<decltype(field)>, bool>) {
        field = option.definition.default_text == "true";
      } else {
        field = option.definition.default_text;
      }
    });
  }
  return c;
}

Configuration ApplyOptions(Configuration c, const ParsedOptions& parsed) {
  for (const auto& assignment : parsed.assignments) {
    for (const auto& option : kCommandLineOptions) {
      if (option.definition.name != assignment.name) continue;
      WithMember(option, c, [&](auto& field) {
        using Field = std::decay_t<decltype(field)>;
        if (const auto* value = std::get_if<Field>(&assignment.value)) field = *value;
      });
    }
  }
  return c;
}

}  // namespace token
