#pragma once

#include <string>
#include <string_view>

namespace console {

// Our texts are UTF-8; the wide Windows interfaces take UTF-16. Bytes that
// are not UTF-8 become U+FFFD.
std::wstring Utf16FromUtf8(std::string_view text);
std::string Utf8FromUtf16(std::wstring_view text);

}  // namespace console
