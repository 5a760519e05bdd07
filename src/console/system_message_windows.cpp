#include "console/system_message_windows.h"

#include <memory>
#include <string_view>

#include "console/error.h"
#include "console/utf16_windows.h"

namespace console {
namespace {

struct LocalFreeDeleter {
  void operator()(wchar_t* text) const { LocalFree(text); }
};

}  // namespace

std::string WindowsMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::unique_ptr<wchar_t, LocalFreeDeleter> owned(buffer);
  if (length == 0) return "error " + std::to_string(code);
  std::wstring_view message(buffer, length);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n')) {
    message.remove_suffix(1);
  }
  return Utf8FromUtf16(message);
}

std::string WindowsReason(DWORD code) {
  std::string reason = WindowsMessage(code);
  if (reason.ends_with('.')) reason.pop_back();
  return ContinuingSentence(std::move(reason));
}

}  // namespace console
