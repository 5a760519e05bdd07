#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/error.h"

namespace settings::file {

// Why the settings could not be had: the text a person reads, and whether it
// only says that there is no settings file. That is told by the system's
// error code, not by the text, which comes in the system's language.
struct SettingsError {
  base::Error error;
  bool missing_file = false;
};

// A real settings file is a few hundred bytes; decoding costs some tens of
// times the file's size in memory, so a larger one is refused unread.
constexpr size_t kLargestSettingsFile = 1 << 20;
constexpr const char* kTooLargeReason = "larger than 1 MiB";

// Reads the whole content of the settings file at the path, made absolute
// against the working folder, into `content`. Errors read
// "open ABSOLUTE: reason" or "read ABSOLUTE: reason" with the system's own
// reason, and "read ABSOLUTE: larger than 1 MiB" past kLargestSettingsFile
// (a FIFO or a device, which has no size to ask for first, is read up to it);
// ABSOLUTE has its control characters escaped, line feeds and tabs too.
// A missing file is: on POSIX systems nothing at the path (ENOENT), on
// Windows no such file or no such folder on the way to it.
std::optional<SettingsError> ReadSettingsFile(const std::string& path, std::string& content);

}  // namespace settings::file
