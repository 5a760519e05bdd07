#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "console/error.h"

namespace oauth {

// Parameters by name; std::map keeps the names in ascending byte order.
using FormParameters = std::map<std::string, std::vector<std::string>>;

// application/x-www-form-urlencoded: names sorted, letters, digits and
// "-._~" kept, a space as "+", every other byte as "%XX".
std::string EncodeForm(const FormParameters& parameters);
std::string EncodeFormComponent(std::string_view text);

// The reverse: split at "&" and the first "=", "+" is a space, "%XX" a
// byte, every other byte stands for itself; only a bad "%" escape is an error.
console::Result<FormParameters> DecodeForm(std::string_view text);

}  // namespace oauth
