#pragma once

#include <windows.h>

#include <string_view>

namespace console {

// True for a console handle, and for a pipe whose name is that of an MSYS
// or Cygwin pty (their terminals hand programs such pipes, not consoles).
bool HandleIsTerminal(HANDLE handle);

// Writes UTF-8 text to a console as the UTF-16 it shows (through the code
// page it would show otherwise); escape sequences pass through as they are.
// False when the console took not all of it.
bool WriteToConsole(HANDLE console, std::string_view bytes);

}  // namespace console
