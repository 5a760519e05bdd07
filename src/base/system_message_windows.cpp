#include "base/system_message_windows.h"

#include <array>
#include <string_view>

#include "base/error.h"
#include "base/local_memory_windows.h"
#include "base/utf16_windows.h"

namespace base {
namespace {

// The message in exactly this language (FormatMessage looks further only
// when asked with none), from the module's table and then the system's,
// without the line end and blanks it comes with.
std::optional<std::string> MessageIn(DWORD code, LANGID language, HMODULE module = nullptr) {
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  if (module != nullptr) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  wchar_t* buffer = nullptr;
  DWORD length =
      FormatMessageW(flags, module, code, language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  LocalMemory<wchar_t> owned(buffer);
  if (length == 0) return std::nullopt;
  std::wstring_view message(buffer, length);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.remove_suffix(1);
  }
  if (message.empty()) return std::nullopt;
  return Utf8FromUtf16(message);
}

std::string ReasonFrom(std::string message, LANGID language) {
  while (message.ends_with('.') || message.ends_with(' ')) message.pop_back();
  return ContinuingSentence(std::move(message), PRIMARYLANGID(language) == LANG_ENGLISH);
}

struct Found {
  std::string message;
  LANGID language;
};

// The message in the first of the user's languages that has it. Each is
// asked for by name, so that the language of the text is known; last, the
// system's own choice (a message in no particular language), whose
// language is not known and so keeps its capitals.
std::optional<Found> FindMessage(DWORD code, HMODULE module = nullptr) {
  const std::array<LANGID, 5> languages = {
      GetThreadUILanguage(), GetUserDefaultUILanguage(), GetSystemDefaultUILanguage(),
      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)};
  for (LANGID language : languages) {
    if (auto message = MessageIn(code, language, module)) return Found{std::move(*message), language};
  }
  return std::nullopt;
}

}  // namespace

std::string WindowsMessage(DWORD code) {
  auto found = FindMessage(code);
  return found ? found->message : "error " + std::to_string(code);
}

std::string WindowsReason(DWORD code, HMODULE messages) {
  auto found = FindMessage(code, messages);
  return found ? ReasonFrom(std::move(found->message), found->language) : "error " + std::to_string(code);
}

std::optional<std::string> WindowsReasonIn(DWORD code, LANGID language) {
  auto message = MessageIn(code, language);
  if (!message) return std::nullopt;
  return ReasonFrom(std::move(*message), language);
}

}  // namespace base
