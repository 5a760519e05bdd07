#include "oauth/media_type.h"

#include <algorithm>
#include <cctype>

namespace oauth {

std::string MediaType(std::string_view content_type) {
  std::string_view value = content_type.substr(0, content_type.find(';'));
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!value.empty() && space(value.front())) value.remove_prefix(1);
  while (!value.empty() && space(value.back())) value.remove_suffix(1);
  std::string media(value);
  std::transform(media.begin(), media.end(), media.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return media;
}

}  // namespace oauth
