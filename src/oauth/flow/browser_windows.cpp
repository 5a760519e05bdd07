#include "oauth/flow/browser.h"

#include <windows.h>

#include <string>

#include "base/handle_windows.h"
#include "base/utf16_windows.h"
#include "oauth/flow/windows_command_line.h"

namespace oauth::flow {
namespace {

std::string system_root;  // SYSTEMROOT as it was at start-up

}  // namespace

void InitBrowserLauncher() {
  DWORD size = GetEnvironmentVariableW(L"SYSTEMROOT", nullptr, 0);
  if (size == 0) return;
  std::wstring value(size, L'\0');
  DWORD length = GetEnvironmentVariableW(L"SYSTEMROOT", value.data(), size);
  if (length >= size) return;  // changed between the two calls
  value.resize(length);
  system_root = base::Utf8FromUtf16(value);
}

// url.dll's FileProtocolHandler hands the address to the default browser, as
// Explorer does for a link.
bool OpenInBrowser(const std::string& address) {
  std::string program = system_root + "\\System32\\rundll32.exe";
  std::wstring wide_program = base::Utf16FromUtf8(program);
  std::wstring command_line = base::Utf16FromUtf8(FileProtocolHandlerCommandLine(program, address));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // No inherited handles: the browser may outlive us and must not keep the
  // callback port's socket.
  if (!CreateProcessW(wide_program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &started)) {
    return false;
  }
  base::OwnedHandle process(started.hProcess);
  base::OwnedHandle thread(started.hThread);
  if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) return false;
  DWORD status = 1;
  return GetExitCodeProcess(process.get(), &status) && status == 0;
}

}  // namespace oauth::flow
