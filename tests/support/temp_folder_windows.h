#pragma once

// A folder of its own under the system's temporary folder, for the Windows
// tests; removed with what it holds when it goes.

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "base/utf16_windows.h"

namespace testing_support {

class TempFolder {
 public:
  explicit TempFolder(const std::wstring& prefix = L"bq-authkey-test-")
      : path_(std::filesystem::temp_directory_path() /
              (prefix + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(next_++))) {
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The UTF-8 name of a file in it.
  std::string Name(const std::wstring& file) const { return base::Utf8FromUtf16((path_ / file).wstring()); }
  // Writes a file in it with these bytes.
  void Write(const std::wstring& file, const std::string& bytes) const {
    std::ofstream(path_ / file, std::ios::binary) << bytes;
  }

 private:
  static inline int next_ = 0;
  std::filesystem::path path_;
};

}  // namespace testing_support
