#pragma once

#include <string>

#include "base/error.h"

namespace token {

// Writes exactly the key's bytes to the key file; a file that is created
// gets read and write permission for its owner only.
//
// A regular key file with one name, or a new one, is written beside its
// place first (a new file of mode 0600, given the old file's owner and
// permissions once the key is complete), flushed to disk, and renamed over
// it, so that a failed write or a power cut never loses the key that was
// there; the new file is removed on any failure. A symbolic link stays: the
// key goes to the file it names. Everything else (a file with other names,
// a file in a folder that takes no new file, a pipe, a device, a file the
// user may not write) is opened, created when missing, and written in
// place; a regular file among these is changed only once the whole key is
// sure to fit (the file size limit allows it and the file system has
// reserved its blocks), so that a full disk or a limit leaves the old key
// whole. A write past the file size limit fails with "file too large"
// instead of ending the process. Errors read "open|write|close PATH: reason".
//
// On Windows the new file gets an access list for the user, the system
// account and the administrators only (one it replaces keeps its own), and
// is moved over the old one; when another program holds the old file open
// and does not allow that, the key is written in place, and if that is not
// allowed either, the old key stays and the error is the open's.
base::MaybeError WriteKeyFile(const std::string& path, const std::string& key);

}  // namespace token
