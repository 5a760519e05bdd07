#pragma once

#include <string>

#include "token/configuration.h"

namespace token {

// Applies the settings file over the command line, then asks for what is
// still missing. A missing file is no error; any other failure ends the
// run, after the questions.
struct FileConfigReader {
  std::string Filepath;
  Configuration UpdateConfig(const Configuration& c) const;
};

}  // namespace token
