#pragma once

// A folder of its own under the system's temporary folder, for the Windows
// tests; removed with what it holds when it goes, read-only files included.
// Always a new one: process numbers come round again soon (under Wine within
// one test run), and a folder that an ended process could not remove (a death
// test's child ends without cleaning up) must not be taken over with its files.

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "base/utf16_windows.h"

namespace testing_support {

class TempFolder {
 public:
  explicit TempFolder(const std::wstring& prefix = L"bq-authkey-test-") {
    const auto base = std::filesystem::temp_directory_path();
    do {
      path_ = base / (prefix + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(next_++));
    } while (!std::filesystem::create_directory(path_));
  }
  ~TempFolder() {
    // remove_all stops at a read-only file, and would leave the folder behind.
    std::error_code ignored;
    for (std::filesystem::recursive_directory_iterator entry(path_, ignored), end; !ignored && entry != end;
         entry.increment(ignored)) {
      SetFileAttributesW(entry->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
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
