#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oauth {

// Parameters by name; std::map keeps the names in ascending byte order.
using FormParameters = std::map<std::string, std::vector<std::string>>;

// application/x-www-form-urlencoded: names sorted, letters, digits and
// "-._~" kept, a space as "+", every other byte as "%XX".
std::string EncodeForm(const FormParameters& parameters);
std::string EncodeFormComponent(std::string_view text);

// The reverse, for forms as browsers and servers send them: pairs split at
// "&" and the first "=", "+" a space, "%XX" a byte, every other byte itself.
// A pair whose name or value holds a bad "%" escape is left out; the other
// pairs keep their values.
FormParameters DecodeForm(std::string_view text);

// The value of the first pair named `name`, decoded as above and skipping
// pairs with a bad escape; none when no pair has that name. Only the pairs
// with that name are decoded: it takes one pass over the text and memory
// for the one value, however many pairs the form holds.
std::optional<std::string> FirstFormValue(std::string_view text, std::string_view name);

}  // namespace oauth
