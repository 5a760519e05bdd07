#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace token {

// What the key file writers of both platforms say and do alike.

// "OPERATION PATH: REASON", the form of every key file error. The path is
// outside text on one line: its control characters are escaped, so that a
// line feed in it cannot start what looks like a logger line of its own.
base::Error KeyFileFailure(std::string_view operation, const std::string& path, std::string_view reason);

// The folder that a file of this name goes in: "." for a bare name.
std::filesystem::path FolderOf(const std::filesystem::path& name);

}  // namespace token
