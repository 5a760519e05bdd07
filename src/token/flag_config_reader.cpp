#include "token/flag_config_reader.h"

#include "token/option_set.h"

namespace token {
namespace {

constexpr const char* kCredentialsPage =
    "https://console.developers.google.com/project/<project-id>/apiui/credential";

}  // namespace

Configuration FlagConfigReader::UpdateConfig(Configuration c) const {
  Configuration bound = std::move(c);
  OptionSet& options = CommandLine();

  bound.ClientID.clear();
  options.Register("clientKey",
                   std::string("(Required) The OAuth2 client key. \nCopy from ") + kCredentialsPage,
                   bound.ClientID);
  bound.ClientSecret.clear();
  options.Register("clientSecret",
                   std::string("(Required) The OAuth2 client secret. Copy from ") + kCredentialsPage,
                   bound.ClientSecret);
  bound.ToConsole = false;
  options.Register("c", "output generated key to console", bound.ToConsole);
  bound.ToFile = true;
  options.Register("f", "output generated key to file", bound.ToFile);
  bound.Filepath = kDefaultKeyFile;
  options.Register("filePath", "Filepath at which to output the generated auth key.",
                   bound.Filepath);

  options.Parse();
  return bound;
}

}  // namespace token
