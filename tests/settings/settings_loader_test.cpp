#include "settings/settings_loader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/process.h"

namespace settings {
namespace {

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
  token::Configuration record = token::DefaultConfiguration();
  record.ClientID = "id";  // every setting given: nothing is asked
  record.ClientSecret = "secret";
  record.Filepath = "key";
  InDeletedFolder deleted;
  auto error = LoadSettings("./config.yml", record);
  ASSERT_TRUE(error);
  // Which also makes it a missing settings file, as it is.
  EXPECT_EQ(error->text, "getwd: no such file or directory");
}

}  // namespace
}  // namespace settings
