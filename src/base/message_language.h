#pragma once

namespace base {

// Whether the system's error messages (and those of the libraries that ask
// it for theirs) come in English. Always on POSIX, where the program keeps
// the C locale; on Windows when the thread's display language is English.
bool SystemMessagesAreEnglish();

}  // namespace base
