#pragma once

#include <cstddef>
#include <string>

#include "console/error.h"

namespace settings {

// A real settings file is a few hundred bytes; decoding costs some tens of
// times the file's size in memory, so a larger one is refused unread.
constexpr size_t kLargestSettingsFile = 1 << 20;
constexpr const char* kTooLargeReason = "larger than 1 MiB";

// The whole content of the settings file at the path, made absolute against
// the working folder. Errors read "open ABSOLUTE: reason" or
// "read ABSOLUTE: reason" with the system's own reason, and
// "read ABSOLUTE: larger than 1 MiB" past kLargestSettingsFile (a FIFO or a
// device, which has no size to ask for first, is read up to it).
console::Result<std::string> ReadSettingsFile(const std::string& path);

}  // namespace settings
