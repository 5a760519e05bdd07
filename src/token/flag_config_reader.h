#pragma once

#include "token/configuration.h"

namespace token {

// Fills the five option-backed settings from the command line.
struct FlagConfigReader {
  // Registers the options on the process-wide option set and parses the
  // command line; a bad command line or a help request ends the process.
  // Call once per process.
  Configuration UpdateConfig(Configuration c) const;
};

}  // namespace token
