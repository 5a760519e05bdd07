#pragma once

#include <string>

#include "console/error.h"

namespace settings {

// The whole content of the settings file at the path, made absolute against
// the working folder. Errors read "open ABSOLUTE: reason" or
// "read ABSOLUTE: reason" with the system's own reason.
console::Result<std::string> ReadSettingsFile(const std::string& path);

}  // namespace settings
