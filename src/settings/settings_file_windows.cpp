#include "settings/settings_file.h"

#include <windows.h>

#include <filesystem>

#include "console/handle_windows.h"
#include "console/system_message_windows.h"
#include "console/utf16_windows.h"

namespace settings {
namespace {

// The system's message as it stands, so that a missing file reads
// "... cannot find the file specified.".
console::Error Failure(const char* operation, const std::string& path, DWORD code) {
  return {std::string(operation) + " " + path + ": " + console::WindowsMessage(code)};
}

}  // namespace

console::Result<std::string> ReadSettingsFile(const std::string& path) {
  // Paths go to the system as UTF-16; a narrow path would pass through the
  // ANSI code page.
  std::error_code ec;
  auto absolute = std::filesystem::absolute(console::Utf16FromUtf8(path), ec).lexically_normal();
  if (ec) return console::Error{"getwd: " + console::WindowsMessage(static_cast<DWORD>(ec.value()))};
  std::string shown = console::Utf8FromUtf16(absolute.wstring());

  console::OwnedHandle file(CreateFileW(absolute.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return Failure("open", shown, GetLastError());
  std::string content;
  char buffer[8192];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) {
      return Failure("read", shown, GetLastError());
    }
    if (n == 0) return content;
    content.append(buffer, n);
    if (content.size() > kLargestSettingsFile) return console::Error{"read " + shown + ": " + kTooLargeReason};
  }
}

}  // namespace settings
