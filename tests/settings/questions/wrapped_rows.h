#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace settings::questions {

// The rows a terminal `columns` wide shows for a text of one-column
// characters drawn from the start of a row, without trailing blanks (as
// ScreenModel::Rows gives them).
inline std::vector<std::string> Wrapped(const std::string& text, size_t columns) {
  std::vector<std::string> rows;
  for (size_t at = 0; at < text.size(); at += columns) {
    std::string row = text.substr(at, columns);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

}  // namespace settings::questions
