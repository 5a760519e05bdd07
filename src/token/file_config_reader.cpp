#include "token/file_config_reader.h"

#include "settings/settings_loader.h"
#include "token/check.h"

namespace token {

Configuration FileConfigReader::UpdateConfig(const Configuration& c) const {
  Configuration next;
  next.Scopes = c.Scopes;
  next.AuthURL = c.AuthURL;
  next.TokenURL = c.TokenURL;
  next.ClientID = c.ClientID;
  next.ClientSecret = c.ClientSecret;
  next.Filepath = c.Filepath;

  if (auto error = settings::LoadSettings(Filepath, next)) {
    const std::string& text = error->text;
    bool missing = text.ends_with(": no such file or directory") ||
                   text.ends_with(" cannot find the file specified.");
    if (!missing) Check(error);
  }
  // The file cannot change the output switches: the command line decides them.
  next.ToConsole = c.ToConsole;
  next.ToFile = c.ToFile;
  return next;
}

}  // namespace token
