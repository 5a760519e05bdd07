#include "token/file_config_reader.h"

#include "settings/settings_loader.h"
#include "token/check.h"

namespace token {

Configuration FileConfigReader::UpdateConfig(const Configuration& c) const {
  // Every field carries over, a field added later too.
  Configuration next = c;

  // A missing file is no error. It is told by the system's error code: the
  // text is in the system's language.
  if (auto error = settings::LoadSettings(Filepath, next); error && !error->missing_file) {
    Check(error->error);
  }
  // The file cannot change the output switches: the command line decides them.
  next.ToConsole = c.ToConsole;
  next.ToFile = c.ToFile;
  return next;
}

}  // namespace token
