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

// Calls `byte` with each decoded byte in turn; false at a bad escape (or
// when `byte` returns false). Browsers and servers send bytes such as "|",
// "{" or a raw space unencoded, so only "&", "=", "+" and "%" mean anything
// in a form; a URL parser's stricter character rules would refuse them.
template <class ByteFunction>
bool DecodeEachByte(std::string_view text, ByteFunction byte) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      c = ' ';
    } else if (c == '%') {
      int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
      int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
      if (high < 0 || low < 0) return false;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    if (!byte(c)) return false;
  }
  return true;
}

std::optional<std::string> DecodeComponent(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  if (!DecodeEachByte(text, [&](char c) {
        decoded.push_back(c);
        return true;
      })) {
    return std::nullopt;
  }
  return decoded;
}

// Whether the encoded name decodes, without a bad escape, to `name`.
bool NameIs(std::string_view encoded, std::string_view name) {
  size_t matched = 0;
  bool same = DecodeEachByte(encoded, [&](char c) { return matched < name.size() && name[matched++] == c; });
  return same && matched == name.size();
}

// Calls `pair` with the encoded name and value of each pair in turn, until
// it returns false. A pair without "=" has an empty value; empty pairs
// ("a=1&&b=2") are skipped.
template <class PairFunction>
void ForEachPair(std::string_view text, PairFunction pair) {
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view whole = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (whole.empty()) continue;
    size_t eq = whole.find('=');
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : whole.substr(eq + 1);
    if (!pair(whole.substr(0, eq), value)) return;
  }
}

}  // namespace

FormParameters DecodeForm(std::string_view text) {
  FormParameters parameters;
  ForEachPair(text, [&](std::string_view encoded_name, std::string_view encoded_value) {
    auto name = DecodeComponent(encoded_name);
    auto value = DecodeComponent(encoded_value);
    if (name && value) parameters[std::move(*name)].push_back(std::move(*value));
    return true;
  });
  return parameters;
}

std::optional<std::string> FirstFormValue(std::string_view text, std::string_view name) {
  std::optional<std::string> found;
  ForEachPair(text, [&](std::string_view encoded_name, std::string_view encoded_value) {
    if (!NameIs(encoded_name, name)) return true;
    found = DecodeComponent(encoded_value);
    return !found;
  });
  return found;
}

}  // namespace oauth
