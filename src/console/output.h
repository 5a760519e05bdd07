#pragma once

#include <string_view>

namespace console {

// Writes all of the bytes to the descriptor, unbuffered, so an exit at any
// point loses nothing that was written before it. Returns 0, or the errno of
// the write that failed. The console writers below ignore it: a console that
// cannot be written to is no reason to stop.
int WriteAll(int fd, std::string_view bytes);

inline void WriteStdout(std::string_view bytes) { WriteAll(1, bytes); }
inline void WriteStderr(std::string_view bytes) { WriteAll(2, bytes); }

}  // namespace console
