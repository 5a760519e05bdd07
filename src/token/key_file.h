#pragma once

#include <string>

#include "console/error.h"

namespace token {

// Replaces the file with exactly the key's bytes, readable by the owner
// only. The key goes to a new file beside the target first and is renamed
// over it, so a failed write never loses the key that was there. A
// symbolic link's target is what gets replaced. Errors read
// "open|write|close|rename PATH: reason".
console::MaybeError WriteKeyFile(const std::string& path, const std::string& key);

}  // namespace token
