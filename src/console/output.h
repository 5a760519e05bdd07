#pragma once

#include <string_view>

namespace console {

// Writes all of the bytes to the descriptor, unbuffered; a console that
// cannot be written to is ignored. Unbuffered, so an exit at any point
// loses nothing that was written before it.
void WriteAll(int fd, std::string_view bytes);

inline void WriteStdout(std::string_view bytes) { WriteAll(1, bytes); }
inline void WriteStderr(std::string_view bytes) { WriteAll(2, bytes); }

}  // namespace console
