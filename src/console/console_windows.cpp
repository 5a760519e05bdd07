// The Windows side of the console's platform interfaces: colour.h's
// terminal and mode functions (with HandleIsTerminal), logger.h's LocalTime
// and output.h's WriteOutput.
#include "console/console_windows.h"

#include <io.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/handle_windows.h"
#include "base/utf16_windows.h"
#include "console/colour.h"
#include "console/logger.h"
#include "console/output.h"

namespace console {
namespace {

HANDLE StreamHandle(Stream stream) {
  return GetStdHandle(stream == Stream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

// The console modes changed, with what they were, in the order of the
// changes. Standard output and standard error are often the same console,
// with one mode between them, so the modes go back latest first. Written
// at start-up; read, and taken, by whichever way out comes first.
struct ChangedMode {
  std::atomic<HANDLE> console{nullptr};
  std::atomic<DWORD> previous{0};
};
std::array<ChangedMode, 2> changed_modes;
std::atomic<size_t> changes{0};
std::atomic<bool> restoring_arranged{false};

void RestoreAtExit() { RestoreConsoleModes(); }

// Runs on a thread of the system's; the default handling, which ends the
// process, comes after it.
BOOL WINAPI RestoreOnControlEvent(DWORD) {
  RestoreConsoleModes();
  return FALSE;
}

}  // namespace

// A console shows UTF-16: our UTF-8 bytes would show through the console's
// code page otherwise. Escape sequences pass through as they are.
bool WriteToConsole(HANDLE console, std::string_view bytes) {
  std::wstring text = base::Utf16FromUtf8(bytes);
  std::wstring_view rest = text;
  while (!rest.empty()) {
    size_t chunk = std::min<size_t>(rest.size(), 8192);
    if (chunk < rest.size() && IS_HIGH_SURROGATE(rest[chunk - 1])) --chunk;  // keep pairs whole
    DWORD written = 0;
    if (!WriteConsoleW(console, rest.data(), static_cast<DWORD>(chunk), &written, nullptr) || written == 0) {
      return false;
    }
    rest.remove_prefix(written);
  }
  return true;
}

bool HandleIsTerminal(HANDLE handle) {
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) return true;
  if (GetFileType(handle) != FILE_TYPE_PIPE) return false;
  // The pipe's name: its length in bytes, then UTF-16 without a terminator.
  alignas(FILE_NAME_INFO) char buffer[sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(WCHAR)];
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer);
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, info, sizeof buffer)) return false;
  std::wstring_view name(info->FileName, info->FileNameLength / sizeof(WCHAR));
  return IsMsysPtyPipeName(base::Utf8FromUtf16(name));
}

bool StreamIsTerminal(Stream stream) { return HandleIsTerminal(StreamHandle(stream)); }

void EnableColourSequences(Stream stream) {
  HANDLE handle = StreamHandle(stream);
  DWORD mode = 0;
  // Not a console (a pipe, an MSYS terminal): the sequences pass as bytes.
  // Already on (standard output and error on one console): nothing to change.
  if (!GetConsoleMode(handle, &mode) || (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return;
  // A console too old for the flag refuses it and shows them as text.
  if (!SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return;
  size_t index = changes.load();
  if (index == changed_modes.size()) return;
  changed_modes[index].previous = mode;
  changed_modes[index].console = handle;
  changes = index + 1;
  if (!restoring_arranged.exchange(true)) {
    std::atexit(RestoreAtExit);
    SetConsoleCtrlHandler(RestoreOnControlEvent, TRUE);
  }
}

void RestoreConsoleModes() {
  for (size_t index = changes.load(); index-- > 0;) {
    HANDLE console = changed_modes[index].console.exchange(nullptr);
    if (console != nullptr) SetConsoleMode(console, changed_modes[index].previous.load());
  }
  changes = 0;  // nothing left to put back
}

std::tm LocalTime(std::time_t instant) {
  std::tm local{};
  localtime_s(&local, &instant);
  return local;
}

int WriteOutput(int fd, std::string_view bytes) {
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return EBADF;
  DWORD mode = 0;
  bool written = GetConsoleMode(handle, &mode) ? WriteToConsole(handle, bytes)
                                               : base::WriteAll(handle, bytes) == ERROR_SUCCESS;
  return written ? 0 : EIO;  // the console writers ignore it
}

}  // namespace console
