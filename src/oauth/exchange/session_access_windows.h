#pragma once

#include <windows.h>

#include <string>

namespace oauth::exchange {

// How a WinHTTP session for a request to `host` finds its way: through the
// system's and the user's proxy settings (WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY:
// the static proxy, PAC scripts and WPAD), and directly for a loopback host
// (IsLoopbackHost), which no proxy could reach.
DWORD SessionAccessType(const std::string& host);

}  // namespace oauth::exchange
