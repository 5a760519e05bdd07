#pragma once

#include <string>

namespace oauth::flow {

// Reads what the browser launcher needs from the environment; call once at
// start-up (on Windows, SYSTEMROOT).
void InitBrowserLauncher();

// Opens the address in the default web browser and waits for the launcher
// to finish; false if it could not be started or reported failure.
bool OpenInBrowser(const std::string& address);

}  // namespace oauth::flow
