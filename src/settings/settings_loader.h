#pragma once

#include <optional>
#include <string>

#include "settings/file/settings_file.h"
#include "token/configuration.h"

namespace settings {

// Reads the settings file at the path (made absolute) into the record, then
// always asks for what is still missing, and returns the first error of
// reading or decoding; only a reading error can be a missing file.
std::optional<file::SettingsError> LoadSettings(const std::string& path, token::Configuration& record);

}  // namespace settings
