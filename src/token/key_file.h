#pragma once

#include <string>

#include "base/error.h"

namespace token {

// Writes exactly the key's bytes to the key file; a file that is created
// gets read and write permission for its owner only.
//
// A path whose file is the tool's own standard output or error (/dev/stdout,
// /dev/fd/2, or the very file the stream was redirected to) gets the key
// written to that stream as it stands: appended where it was opened for
// appending, never truncated, replaced or renamed.
//
// A regular key file with one name, or a new one, is written beside its
// place first (a new file of mode 0600, given the old file's owner,
// extended attributes (access lists, user.* attributes, a security label)
// and permissions once the key is complete), flushed to disk, and renamed
// over it, so that a failed write or a power cut never loses the key that
// was there; the new file is removed on any failure. A symbolic link stays:
// the key goes to the file it names. Everything else (a file with other
// names, a file whose owner or attributes the new file cannot be given, a
// file in a folder that takes no new file, a pipe, a device, a file the user
// may not write) is opened, created when missing, and written in place; a
// regular file among these is changed only once the whole key is sure to
// fit (the file size limit allows it and the file system has reserved its
// blocks), so that a full disk or a limit leaves the old key whole. A write
// past the file size limit fails with "file too large" instead of ending the
// process, and one into a pipe whose reader has gone with "broken pipe".
// Errors read "open|write|close PATH: reason", with the path's control
// characters (line feeds and tabs included) escaped.
//
// On Windows the new file gets an access list for the user, the system
// account and the administrators only, and is moved into place; an existing
// file is replaced by it with ReplaceFileW, which gives the new file the old
// one's attributes (hidden, say), access list, encryption, streams and
// creation time. A file that another program holds open is replaced when
// that program lets it be deleted, else written in place when it lets it be
// written; if neither is allowed, the old key stays and the error is the
// open's.
base::MaybeError WriteKeyFile(const std::string& path, const std::string& key);

// Whether WriteKeyFile could write the key file, found without creating or
// changing anything, so that a path that cannot work is told before the
// person signs in: an existing file must be writable, and for a new one the
// folder must exist and take a new file. Devices, pipes and the tool's own
// streams are not opened for it. The error is the one the write's open would
// give: "open PATH: reason".
base::MaybeError CheckKeyFileWritable(const std::string& path);

}  // namespace token
