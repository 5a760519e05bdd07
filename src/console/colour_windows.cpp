#include "console/colour_windows.h"

#include <string_view>

#include "console/colour.h"
#include "console/utf16_windows.h"

namespace console {
namespace {

HANDLE StreamHandle(Stream stream) {
  return GetStdHandle(stream == Stream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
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
  return IsMsysPtyPipeName(Utf8FromUtf16(name));
}

bool StreamIsTerminal(Stream stream) { return HandleIsTerminal(StreamHandle(stream)); }

void EnableColourSequences(Stream stream) {
  HANDLE handle = StreamHandle(stream);
  DWORD mode = 0;
  // Not a console (a pipe, an MSYS terminal): the sequences pass as bytes.
  // A console too old for the flag refuses it and shows them as text.
  if (GetConsoleMode(handle, &mode)) SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

}  // namespace console
