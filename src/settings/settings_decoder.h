#pragma once

#include <string_view>

#include "console/error.h"
#include "token/configuration.h"

namespace settings {

// Decodes the first YAML document of the settings file into the record, by
// the settings keys. Keeps going past type errors and reports them all
// together, in document order ("yaml: unmarshal errors:\n  line N: ...");
// a syntax error is "yaml: line N: problem".
console::MaybeError DecodeSettings(std::string_view yaml, token::Configuration& record);

}  // namespace settings
