#pragma once

#include <string_view>

namespace console {

// Writes all of the bytes to one of the process's output streams (standard
// output, standard error, or the descriptor a logger was given), unbuffered,
// so an exit at any point loses nothing that was written before it. A
// Windows console gets the text as UTF-16, anything else the bytes as they
// are. Returns 0, or an errno; the console writers below ignore it: a
// console that cannot be written to is no reason to stop.
int WriteOutput(int fd, std::string_view bytes);

inline void WriteStdout(std::string_view bytes) { WriteOutput(1, bytes); }
inline void WriteStderr(std::string_view bytes) { WriteOutput(2, bytes); }

}  // namespace console
