#pragma once

#include <windows.h>

#include <string>

namespace console {

// The system's own message for a Windows error code, as UTF-8, without the
// line end it comes with ("The system cannot find the file specified.").
std::string WindowsMessage(DWORD code);

// The same message in the lower-case form used inside our messages, without
// its closing period ("access is denied").
std::string WindowsReason(DWORD code);

}  // namespace console
