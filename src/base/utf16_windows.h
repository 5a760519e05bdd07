#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace base {

// Our texts are UTF-8; the wide Windows interfaces take UTF-16. Bytes that
// are not UTF-8 become U+FFFD.
std::wstring Utf16FromUtf8(std::string_view text);
std::string Utf8FromUtf16(std::wstring_view text);

// The command line as the system hands it to wmain, in UTF-8.
std::vector<std::string> Utf8Arguments(int argc, const wchar_t* const* argv);

}  // namespace base
