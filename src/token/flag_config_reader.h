#pragma once

#include "token/configuration.h"

namespace token {

// Fills the five option-backed settings from the command line.
struct FlagConfigReader {
  // The options' defaults, then the options of the process's command line;
  // a bad command line or a help request ends the process.
  Configuration UpdateConfig(Configuration c) const;
};

}  // namespace token
