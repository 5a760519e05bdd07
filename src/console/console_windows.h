#pragma once

#include <windows.h>

namespace console {

// True for a console handle, and for a pipe whose name is that of an MSYS
// or Cygwin pty (their terminals hand programs such pipes, not consoles).
bool HandleIsTerminal(HANDLE handle);

}  // namespace console
