// The settings file on Windows: a missing file gives the system's message.
#include "settings/settings_loader.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "console/system_message_windows.h"
#include "console/utf16_windows.h"

namespace settings {
namespace {

// A folder of its own under the system's temporary folder, removed with
// what it holds.
class TempFolder {
 public:
  TempFolder()
      : path_(std::filesystem::temp_directory_path() /
              (L"bq-authkey-settings-" + std::to_wstring(GetCurrentProcessId()))) {
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string Utf8(const std::filesystem::path& path) { return console::Utf8FromUtf16(path.wstring()); }

TEST(SettingsLoader, MissingFileGivesTheAbsolutePathAndTheSystemsMessage) {
  token::Configuration record = token::DefaultConfiguration();
  record.ClientID = "id";  // every setting given: nothing is asked
  record.ClientSecret = "secret";
  record.Filepath = "key";
  auto error = LoadSettings("./no-such-settings-\xc3\xa9.yml", record);
  ASSERT_TRUE(error);
  std::string absolute = console::Utf8FromUtf16(
      (std::filesystem::current_path() / L"no-such-settings-\u00e9.yml").wstring());
  EXPECT_EQ(error->text, "open " + absolute + ": " + console::WindowsMessage(ERROR_FILE_NOT_FOUND));
}

// What makes the file count as missing. Windows words it so; Wine says
// "File not found.", and the test then has nothing to check.
TEST(SettingsLoader, MissingFileMessageEndsAsTheMissingFileRuleExpects) {
  std::string message = console::WindowsMessage(ERROR_FILE_NOT_FOUND);
  if (message == "File not found.") GTEST_SKIP() << "Wine's wording: " << message;
  EXPECT_TRUE(message.ends_with(" cannot find the file specified.")) << message;
}

TEST(SettingsLoader, RefusesAFileLargerThanOneMebibyte) {
  TempFolder folder;
  auto path = folder.path() / L"config.yml";
  {
    std::ofstream out(path, std::ios::binary);
    out << "Filepath: at-the-limit\n" << std::string((1 << 20) - 23, '#');
  }
  token::Configuration record = token::DefaultConfiguration();
  record.ClientID = "id";  // every setting given: nothing is asked
  record.ClientSecret = "secret";
  record.Filepath = "key";
  auto error = LoadSettings(Utf8(path), record);
  EXPECT_FALSE(error) << error->text;
  EXPECT_EQ(record.Filepath, "at-the-limit");

  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << '#';
  }
  error = LoadSettings(Utf8(path), record);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text, "read " + Utf8(path) + ": larger than 1 MiB");
}

}  // namespace
}  // namespace settings
