#pragma once

#include <string>

#include "console/error.h"

namespace token {

// Writes exactly the key's bytes to the key file; a file that is created
// gets read and write permission for its owner only.
//
// A regular key file, or a new one, is written beside its place first,
// flushed to disk, and renamed over it, so that a failed write or a power
// cut never loses the key that was there; it keeps the old file's owner and
// permissions. A symbolic link stays: the key goes to the file it names.
// Everything else (a pipe, a device, a file in a folder that takes no new
// file, a file the user may not write) is opened with create and truncate,
// written and closed in place. Errors read "open|write|close PATH: reason".
//
// On Windows the new file gets an access list for the user, the system
// account and the administrators only (one it replaces keeps its own), and
// is moved over the old one; when another program holds the old file open
// and does not allow that, the key is written in place, and if that is not
// allowed either, the old key stays and the error is the open's.
console::MaybeError WriteKeyFile(const std::string& path, const std::string& key);

}  // namespace token
