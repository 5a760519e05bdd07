#pragma once

#include <string>

#include "console/error.h"
#include "token/configuration.h"

namespace settings {

// Reads the settings file at the path (made absolute) into the record, then
// always asks for what is still missing, and returns the first error of
// reading or decoding.
console::MaybeError LoadSettings(const std::string& path, token::Configuration& record);

}  // namespace settings
