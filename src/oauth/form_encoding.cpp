#include "oauth/form_encoding.h"

#include <boost/url/encoding_opts.hpp>
#include <boost/url/parse_query.hpp>

namespace oauth {

std::string EncodeFormComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      encoded.push_back(ch);
    } else if (c == ' ') {
      encoded.push_back('+');
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[c >> 4]);
      encoded.push_back(kHex[c & 0xF]);
    }
  }
  return encoded;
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

console::Result<FormParameters> DecodeForm(std::string_view text) {
  auto query = boost::urls::parse_query(text);
  if (!query) return console::Error{"invalid form: " + query.error().message()};
  boost::urls::encoding_opts options;
  options.space_as_plus = true;
  FormParameters parameters;
  for (auto param : *query) {
    if (param.key.empty() && !param.has_value) continue;  // "a=1&&b=2"
    std::string name = param.key.decode(options);
    parameters[name].push_back(param.has_value ? param.value.decode(options) : "");
  }
  return parameters;
}

}  // namespace oauth
