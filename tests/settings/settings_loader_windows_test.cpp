// The settings file on Windows: a missing file gives the system's message.
#include "settings/settings_loader.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "console/system_message_windows.h"
#include "console/utf16_windows.h"

namespace settings {
namespace {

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

}  // namespace
}  // namespace settings
