#include "settings/file/settings_file.h"

#include <windows.h>

#include <filesystem>

#include "base/handle_windows.h"
#include "base/system_message_windows.h"
#include "base/utf16_windows.h"
#include "console/escape.h"

namespace settings::file {
namespace {

// No file, or no folder on the way to it.
bool MissingFile(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// The system's message as it stands, in the system's language
// ("The system cannot find the file specified.").
SettingsError Failure(const char* operation, const std::string& path, DWORD code) {
  return {base::Error{std::string(operation) + " " + path + ": " + base::WindowsMessage(code)},
          MissingFile(code)};
}

}  // namespace

std::optional<SettingsError> ReadSettingsFile(const std::string& path, std::string& content) {
  // Paths go to the system as UTF-16; a narrow path would pass through the
  // ANSI code page.
  std::error_code ec;
  auto absolute = std::filesystem::absolute(base::Utf16FromUtf8(path), ec).lexically_normal();
  if (ec) {
    auto code = static_cast<DWORD>(ec.value());
    return SettingsError{base::Error{"getwd: " + base::WindowsMessage(code)}, MissingFile(code)};
  }
  // The path as the error shows it, on one line whatever the folders' names hold.
  std::string shown = console::EscapeControlBytes(base::Utf8FromUtf16(absolute.wstring()));

  base::OwnedHandle file(CreateFileW(absolute.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return Failure("open", shown, GetLastError());
  content.clear();
  char buffer[8192];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) {
      return Failure("read", shown, GetLastError());
    }
    if (n == 0) return std::nullopt;
    content.append(buffer, n);
    if (content.size() > kLargestSettingsFile) {
      content.clear();
      return SettingsError{base::Error{"read " + shown + ": " + kTooLargeReason}};
    }
  }
}

}  // namespace settings::file
