#include "oauth/form_encoding.h"

#include <boost/url/encoding_opts.hpp>
#include <boost/url/parse_query.hpp>
#include <boost/url/pct_string_view.hpp>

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
  // Parsed from a NUL-terminated copy: the installed Boost.URL measures
  // parts of its input with strlen and reads past views that are not.
  const std::string owned(text);
  auto query = boost::urls::parse_query(owned);
  if (!query) return console::Error{"invalid form: " + query.error().message()};
  boost::urls::encoding_opts options;
  options.space_as_plus = true;
  FormParameters parameters;
  // Each piece is decoded again from its own text: the decoded sizes that
  // the parsed view carries can be wrong for the last piece in Boost 1.81.
  auto decode = [&](boost::urls::pct_string_view piece) {
    return boost::urls::make_pct_string_view(boost::core::string_view(piece.data(), piece.size()))
        ->decode(options);
  };
  for (auto param : *query) {
    if (param.key.empty() && !param.has_value) continue;  // "a=1&&b=2"
    std::string name = decode(param.key);
    parameters[name].push_back(param.has_value ? decode(param.value) : "");
  }
  return parameters;
}

}  // namespace oauth
