#include "settings/settings_loader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <functional>
#include <thread>

#include "support/process.h"

namespace settings {
namespace {

// Every setting given: nothing is asked.
token::Configuration Complete() {
  token::Configuration record = token::DefaultConfiguration();
  record.ClientID = "id";
  record.ClientSecret = "secret";
  record.Filepath = "key";
  return record;
}

TEST(SettingsLoader, FailuresGiveTheAbsolutePathAndTellAMissingFile) {
  struct Case {
    std::string name;  // the settings file's path inside the folder
    std::function<void(const testing_support::TempDir&)> make;
    std::string error;  // DIR stands for the folder's path
    bool missing_file;
  };
  const Case cases[] = {
      {"config.yml", [](const auto&) {}, "open DIR/config.yml: no such file or directory", true},
      {"none/config.yml", [](const auto&) {}, "open DIR/none/config.yml: no such file or directory", true},
      {"file/config.yml", [](const auto& dir) { testing_support::WriteFile(dir / "file", ""); },
       "open DIR/file/config.yml: not a directory", false},
      {"config.yml", [](const auto& dir) { ASSERT_EQ(mkdir((dir / "config.yml").c_str(), 0755), 0); },
       "read DIR/config.yml: is a directory", false},
      {"config.yml",
       [](const auto& dir) { testing_support::WriteFile(dir / "config.yml", std::string((1 << 20) + 1, '#')); },
       "read DIR/config.yml: larger than 1 MiB", false},
      {"config.yml", [](const auto& dir) { ASSERT_EQ(symlink("/dev/zero", (dir / "config.yml").c_str()), 0); },
       "read DIR/config.yml: larger than 1 MiB", false},
      // A line feed or a tab in a folder's name is escaped like any control character.
      {"c\nd\te/config.yml", [](const auto&) {},
       "open DIR/c\\x0ad\\x09e/config.yml: no such file or directory", true},
      {"c\nd/config.yml",
       [](const auto& dir) {
         ASSERT_EQ(mkdir((dir / "c\nd").c_str(), 0755), 0);
         ASSERT_EQ(mkdir((dir / "c\nd/config.yml").c_str(), 0755), 0);
       },
       "read DIR/c\\x0ad/config.yml: is a directory", false},
      {"c\nd/config.yml",
       [](const auto& dir) {
         ASSERT_EQ(mkdir((dir / "c\nd").c_str(), 0755), 0);
         ASSERT_EQ(symlink("/dev/zero", (dir / "c\nd/config.yml").c_str()), 0);
       },
       "read DIR/c\\x0ad/config.yml: larger than 1 MiB", false},
  };
  for (const auto& c : cases) {
    testing_support::TempDir dir;
    c.make(dir);
    token::Configuration record = Complete();
    auto error = LoadSettings(dir / c.name, record);
    ASSERT_TRUE(error) << c.name;
    std::string expected = c.error;
    expected.replace(expected.find("DIR"), 3, dir.path());
    EXPECT_EQ(error->error.text, expected);
    EXPECT_EQ(error->missing_file, c.missing_file) << error->error.text;
  }
}

TEST(SettingsLoader, ReadsAFileOfTheLargestSizeAndAFifo) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "config.yml", "Filepath: at-the-limit\n" + std::string((1 << 20) - 23, '#'));
  token::Configuration record = Complete();
  auto error = LoadSettings(dir / "config.yml", record);
  EXPECT_FALSE(error) << error->error.text;
  EXPECT_EQ(record.Filepath, "at-the-limit");

  // Settings may come through a FIFO, which has no size before it is read.
  std::string fifo = dir / "fifo.yml";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { testing_support::WriteFile(fifo, "Filepath: through-a-fifo\n"); });
  error = LoadSettings(fifo, record);
  writer.join();
  EXPECT_FALSE(error) << error->error.text;
  EXPECT_EQ(record.Filepath, "through-a-fifo");
}

// Works in a folder that is deleted once entered; goes back on leaving.
class InDeletedFolder {
 public:
  InDeletedFolder() : previous_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_EQ(chdir(folder_.path().c_str()), 0);
    EXPECT_EQ(rmdir(folder_.path().c_str()), 0);
  }
  ~InDeletedFolder() {
    EXPECT_EQ(fchdir(previous_), 0);
    close(previous_);
  }
  InDeletedFolder(const InDeletedFolder&) = delete;
  InDeletedFolder& operator=(const InDeletedFolder&) = delete;

 private:
  testing_support::TempDir folder_;
  int previous_;
};

TEST(SettingsLoader, ReasonsAreInLowerCaseWhenTheWorkingFolderIsGone) {
  token::Configuration record = Complete();
  InDeletedFolder deleted;
  auto error = LoadSettings("./config.yml", record);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->error.text, "getwd: no such file or directory");
  EXPECT_TRUE(error->missing_file);  // as it is: the file went with its folder
}

}  // namespace
}  // namespace settings
