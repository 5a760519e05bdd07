#pragma once

#include <string_view>

#include "base/error.h"
#include "token/configuration.h"

namespace settings::file {

// Decodes the first YAML document of the settings file into the record, by
// the settings keys. Keeps going past type errors and reports them all
// together, in document order ("yaml: unmarshal errors:\n  line N: ...");
// a syntax error is "yaml: line N: problem". A key that a merge ("<<")
// brings in is left out, its value unchecked, where the merging mapping or
// an earlier map of the same merge list has that key. Collections nested
// more than 100 deep, merges nested more than 100 deep and merges that bring
// in more than 10000 mappings and keys are refused with a "yaml: ..." error
// of their own.
base::MaybeError DecodeSettings(std::string_view yaml, token::Configuration& record);

}  // namespace settings::file
