#include "console/output.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "base/handle_windows.h"
#include "base/utf16_windows.h"

namespace console {
namespace {

// A console shows UTF-16: our UTF-8 bytes would show through the console's
// code page otherwise. Escape sequences pass through as they are.
bool WriteToConsole(HANDLE console, std::string_view bytes) {
  std::wstring text = base::Utf16FromUtf8(bytes);
  std::wstring_view rest = text;
  while (!rest.empty()) {
    size_t chunk = std::min<size_t>(rest.size(), 8192);
    if (chunk < rest.size() && IS_HIGH_SURROGATE(rest[chunk - 1])) --chunk;  // keep pairs whole
    DWORD written = 0;
    if (!WriteConsoleW(console, rest.data(), static_cast<DWORD>(chunk), &written, nullptr) ||
        written == 0) {
      return false;
    }
    rest.remove_prefix(written);
  }
  return true;
}

}  // namespace

int WriteOutput(int fd, std::string_view bytes) {
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return EBADF;
  DWORD mode = 0;
  bool written = GetConsoleMode(handle, &mode) ? WriteToConsole(handle, bytes)
                                                : base::WriteAll(handle, bytes) == ERROR_SUCCESS;
  return written ? 0 : EIO;  // the console writers ignore it
}

}  // namespace console
