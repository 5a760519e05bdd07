// Loading the settings file, one table of cases for every platform; where
// the system has its say (its reasons, the names and the files it allows),
// each platform's words come from settings_loader_platform_*.cpp.
#include "settings/settings_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "settings_loader_platform.h"

namespace settings {
namespace {

namespace fs = std::filesystem;

// Every setting given: nothing is asked.
token::Configuration Complete() {
  token::Configuration record = token::DefaultConfiguration();
  record.ClientID = "id";
  record.ClientSecret = "secret";
  record.Filepath = "key";
  return record;
}

// UTF-8, as the loader takes paths and its errors show them.
std::string Utf8(const fs::path& path) {
  std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

fs::path FromUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A path of the table as the system writes it: DIR stands for the case's
// folder, CWD for the working folder, '/' for the system's separator.
std::string Resolved(std::string path, const fs::path& dir) {
  std::replace(path.begin(), path.end(), '/', static_cast<char>(fs::path::preferred_separator));
  if (path.starts_with("DIR")) path.replace(0, 3, Utf8(dir));
  if (path.starts_with("CWD")) path.replace(0, 3, Utf8(fs::current_path()));
  return path;
}

// Goes back to the working folder it started in, whatever a case did to it.
class WorkingFolderKept {
 public:
  WorkingFolderKept() = default;
  ~WorkingFolderKept() {
    std::error_code error;
    fs::current_path(start_, error);
    EXPECT_FALSE(error) << error.message();
  }
  WorkingFolderKept(const WorkingFolderKept&) = delete;
  WorkingFolderKept& operator=(const WorkingFolderKept&) = delete;

 private:
  fs::path start_ = fs::current_path();
};

// What a case's folder holds before the settings are loaded; names in UTF-8.
using Make = std::function<void(const fs::path& dir)>;
void Nothing(const fs::path&) {}
Make File(std::string name, std::string bytes = "") {
  return [=](const fs::path& dir) { Write(dir / FromUtf8(name), bytes); };
}
Make Folders(std::vector<std::string> names) {
  return [=](const fs::path& dir) {
    for (const auto& name : names) fs::create_directory(dir / FromUtf8(name));
  };
}
Make LinkToEndlessDevice(std::string folder = "") {
  return [=](const fs::path& dir) {
    if (!folder.empty()) fs::create_directory(dir / FromUtf8(folder));
    fs::create_symlink(*EndlessDevice(), dir / FromUtf8(folder) / "config.yml");
  };
}
void RemovedWhileWorkingIn(const fs::path& dir) {
  fs::current_path(dir);
  fs::remove(dir);
}

std::optional<Failure> TooLarge(const std::string& shown) {
  return Failure{"read " + shown + ": larger than 1 MiB", true, false};
}

TEST(SettingsLoader, FailuresGiveTheAbsolutePathAndTellAMissingFile) {
  struct Case {
    std::string path;  // as the loader is given it
    Make make;
    std::string shown;  // the path as the error shows it
    std::function<std::optional<Failure>(const std::string& shown)> failure;
    bool runs = true;  // false where the system has no such files or names
  };
  const bool devices = EndlessDevice().has_value();
  const bool control_names = NamesMayHoldControlCharacters();
  const Case cases[] = {
      {"DIR/config.yml", Nothing, "DIR/config.yml", NoSuchFile},
      // A relative path is made absolute against the working folder.
      {"./no-such-settings-\xc3\xa9.yml", Nothing, "CWD/no-such-settings-\xc3\xa9.yml", NoSuchFile},
      {"DIR/none/config.yml", Nothing, "DIR/none/config.yml", NoSuchFolder},
      {"DIR/file/config.yml", File("file"), "DIR/file/config.yml", FileOnTheWay},
      {"DIR/config.yml", Folders({"config.yml"}), "DIR/config.yml", FolderForTheFile},
      {"DIR/config.yml", File("config.yml", std::string((1 << 20) + 1, '#')), "DIR/config.yml", TooLarge},
      {"DIR/config.yml", LinkToEndlessDevice(), "DIR/config.yml", TooLarge, devices},
      // A line feed or a tab in a folder's name is escaped like any control character.
      {"DIR/c\nd\te/config.yml", Nothing, "DIR/c\\x0ad\\x09e/config.yml", ControlCharactersInTheName},
      {"DIR/c\nd/config.yml", Folders({"c\nd", "c\nd/config.yml"}), "DIR/c\\x0ad/config.yml",
       FolderForTheFile, control_names},
      {"DIR/c\nd/config.yml", LinkToEndlessDevice("c\nd"), "DIR/c\\x0ad/config.yml", TooLarge,
       control_names && devices},
      // The working folder gone, and the settings file with it.
      {"./config.yml", RemovedWhileWorkingIn, "", WorkingFolderGone},
  };
  for (const auto& c : cases) {
    if (!c.runs) continue;
    auto dir = CaseFolder();
    auto failure = c.failure(Resolved(c.shown, *dir));
    if (!failure) continue;
    WorkingFolderKept working;
    c.make(*dir);
    token::Configuration record = Complete();
    auto error = LoadSettings(Resolved(c.path, *dir), record);
    ASSERT_TRUE(error) << c.path;
    if (failure->whole) {
      EXPECT_EQ(error->error.text, failure->text);
    } else {
      EXPECT_TRUE(error->error.text.starts_with(failure->text)) << error->error.text;
    }
    // One line, whatever the path holds.
    EXPECT_EQ(error->error.text.find_first_of("\n\t"), std::string::npos) << error->error.text;
    if (failure->missing_file) {
      EXPECT_EQ(error->missing_file, *failure->missing_file) << error->error.text;
    }
  }
}

TEST(SettingsLoader, ReadsAFileOfTheLargestSizeAndAFifo) {
  auto dir = CaseFolder();
  Write(*dir / "config.yml", "Filepath: at-the-limit\n" + std::string((1 << 20) - 23, '#'));
  token::Configuration record = Complete();
  auto error = LoadSettings(Utf8(*dir / "config.yml"), record);
  EXPECT_FALSE(error) << error->error.text;
  EXPECT_EQ(record.Filepath, "at-the-limit");

  // Settings may come through a FIFO, where the system has them, which has
  // no size before it is read.
  fs::path fifo = *dir / "fifo.yml";
  if (!MadeFifo(fifo)) return;
  std::thread writer([&] { Write(fifo, "Filepath: through-a-fifo\n"); });
  error = LoadSettings(Utf8(fifo), record);
  writer.join();
  EXPECT_FALSE(error) << error->error.text;
  EXPECT_EQ(record.Filepath, "through-a-fifo");
}

}  // namespace
}  // namespace settings
