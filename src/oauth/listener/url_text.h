#pragma once

#include <string>
#include <string_view>

namespace oauth::listener {

// The installed Boost.URL (1.81) reads its input up to a NUL and mis-sizes
// the pieces of a view that is not NUL-terminated, so every view the
// listener has goes to it as such a copy; the parsed views then point into the copy, which must
// outlive them. A std::string argument needs none.
inline std::string UrlText(std::string_view text) { return std::string(text); }

}  // namespace oauth::listener
