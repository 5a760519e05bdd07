#include "console/colour_windows.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <string_view>

#include "console/colour.h"
#include "base/utf16_windows.h"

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

}  // namespace console
