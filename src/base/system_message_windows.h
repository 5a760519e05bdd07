#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace base {

// The system's own message for a Windows error code, as UTF-8, without the
// line end it comes with ("The system cannot find the file specified."), in
// the first of the user's languages that has it: the thread's display
// language, the user's, the system's, then US English.
std::string WindowsMessage(DWORD code);

// The same message in the form used inside our messages, without its
// closing period: lower case when the message is English ("access is
// denied"), as it is in any other language ("Zugriff verweigert").
// `messages`, when given, is a library that describes its own codes in its
// message table (winhttp.dll for WinHTTP's); it is searched before the
// system's.
std::string WindowsReason(DWORD code, HMODULE messages = nullptr);

// The reason in one given language only; nullopt when the system has no
// message in it. WindowsReason tries the languages in turn through it; the
// tests ask for one language at a time.
std::optional<std::string> WindowsReasonIn(DWORD code, LANGID language);

}  // namespace base
