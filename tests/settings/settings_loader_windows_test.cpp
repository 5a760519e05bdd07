// The settings file on Windows: failures give the system's message, and a
// missing file is told by the error code, in whatever language that is.
#include "settings/settings_loader.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "base/system_message_windows.h"
#include "base/utf16_windows.h"
#include "support/temp_folder_windows.h"

namespace settings {
namespace {

using testing_support::TempFolder;

// Every setting given: nothing is asked.
token::Configuration Complete() {
  token::Configuration record = token::DefaultConfiguration();
  record.ClientID = "id";
  record.ClientSecret = "secret";
  record.Filepath = "key";
  return record;
}

std::string Utf8(const std::filesystem::path& path) { return base::Utf8FromUtf16(path.wstring()); }

TEST(SettingsLoader, MissingFileGivesTheAbsolutePathAndTheSystemsMessage) {
  token::Configuration record = Complete();
  auto error = LoadSettings("./no-such-settings-\xc3\xa9.yml", record);
  ASSERT_TRUE(error);
  std::string absolute = Utf8(std::filesystem::current_path() / L"no-such-settings-\u00e9.yml");
  EXPECT_EQ(error->error.text, "open " + absolute + ": " + base::WindowsMessage(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(error->missing_file);
}

TEST(SettingsLoader, MissingFolderIsAMissingFileAndOtherFailuresAreNot) {
  TempFolder folder;
  token::Configuration record = Complete();

  auto error = LoadSettings(Utf8(folder.path() / L"none" / L"config.yml"), record);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->error.text, "open " + Utf8(folder.path() / L"none" / L"config.yml") + ": " +
                                   base::WindowsMessage(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(error->missing_file);

  // A folder where the file should be: the system refuses to open it.
  std::filesystem::create_directory(folder.path() / L"config.yml");
  error = LoadSettings(Utf8(folder.path() / L"config.yml"), record);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->error.text.starts_with("open " + Utf8(folder.path() / L"config.yml") + ": "))
      << error->error.text;
  EXPECT_FALSE(error->missing_file);
}

// The system refuses such a name; the error is still one line, with the
// line feed and the tab escaped like any control character.
TEST(SettingsLoader, ControlCharactersOfThePathAreEscapedInTheError) {
  TempFolder folder;
  token::Configuration record = Complete();
  auto error = LoadSettings(Utf8(folder.path() / L"c\nd\te" / L"config.yml"), record);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->error.text.starts_with("open " + Utf8(folder.path()) + "\\c\\x0ad\\x09e\\config.yml: "))
      << error->error.text;
  EXPECT_EQ(error->error.text.find_first_of("\n\t"), std::string::npos) << error->error.text;
}

TEST(SettingsLoader, RefusesAFileLargerThanOneMebibyte) {
  TempFolder folder;
  auto path = folder.path() / L"config.yml";
  {
    std::ofstream out(path, std::ios::binary);
    out << "Filepath: at-the-limit\n" << std::string((1 << 20) - 23, '#');
  }
  token::Configuration record = Complete();
  auto error = LoadSettings(Utf8(path), record);
  EXPECT_FALSE(error) << error->error.text;
  EXPECT_EQ(record.Filepath, "at-the-limit");

  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << '#';
  }
  error = LoadSettings(Utf8(path), record);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->error.text, "read " + Utf8(path) + ": larger than 1 MiB");
  EXPECT_FALSE(error->missing_file);
}

}  // namespace
}  // namespace settings
