#pragma once

#include <string>
#include <string_view>

namespace oauth {

// The media type of a Content-Type value: the part before any ";"
// parameters, spaces trimmed, in lower case ("Text/Plain; charset=x" gives
// "text/plain").
std::string MediaType(std::string_view content_type);

}  // namespace oauth
