#include "oauth/form_encoding.h"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

namespace oauth {

std::string EncodeFormComponent(std::string_view text) {
  boost::urls::encoding_opts options;
  options.space_as_plus = true;
  return boost::urls::encode(text, boost::urls::unreserved_chars, options);
}

std::string EncodeForm(const FormParameters& parameters) {
  std::string encoded;
  for (const auto& [name, values] : parameters) {
    for (const auto& value : values) {
      if (!encoded.empty()) encoded.push_back('&');
      encoded += EncodeFormComponent(name) + "=" + EncodeFormComponent(value);
    }
  }
  return encoded;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

console::Result<std::string> DecodeFormComponent(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      decoded.push_back(' ');
    } else if (c != '%') {
      decoded.push_back(c);
    } else {
      int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
      int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
      if (high < 0 || low < 0) {
        return console::Error{"invalid form: bad escape \"" + std::string(text.substr(i, 3)) + "\""};
      }
      decoded.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    }
  }
  return decoded;
}

}  // namespace

// Browsers and servers send bytes such as "|", "{" or a raw space unencoded,
// so only "&", "=", "+" and "%" mean anything here; a URL parser's stricter
// character rules would refuse what they send.
console::Result<FormParameters> DecodeForm(std::string_view text) {
  FormParameters parameters;
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (pair.empty()) continue;  // "a=1&&b=2"
    size_t eq = pair.find('=');
    auto name = DecodeFormComponent(pair.substr(0, eq));
    if (!name) return name.error();
    auto value = DecodeFormComponent(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (!value) return value.error();
    parameters[std::move(name).value()].push_back(std::move(value).value());
  }
  return parameters;
}

}  // namespace oauth
