#include "token/key_file_common.h"

#include "console/escape.h"

namespace token {

base::Error KeyFileFailure(std::string_view operation, const std::string& path, std::string_view reason) {
  return {std::string(operation) + " " + console::EscapeControlBytes(path, console::Lines::kOne) + ": " +
          std::string(reason)};
}

std::filesystem::path FolderOf(const std::filesystem::path& name) {
  return name.has_parent_path() ? name.parent_path() : std::filesystem::path(".");
}

}  // namespace token
