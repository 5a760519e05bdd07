#include "settings_loader_platform.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "support/process.h"

namespace settings {

std::shared_ptr<const std::filesystem::path> CaseFolder() {
  struct Held {
    testing_support::TempDir dir;
    std::filesystem::path path{dir.path()};
  };
  auto held = std::make_shared<Held>();
  return {held, &held->path};
}

std::optional<Failure> NoSuchFile(const std::string& shown) {
  return Failure{"open " + shown + ": no such file or directory", true, true};
}

std::optional<Failure> NoSuchFolder(const std::string& shown) { return NoSuchFile(shown); }

std::optional<Failure> FileOnTheWay(const std::string& shown) {
  return Failure{"open " + shown + ": not a directory", true, false};
}

// Opening a folder for reading works; reading it does not.
std::optional<Failure> FolderForTheFile(const std::string& shown) {
  return Failure{"read " + shown + ": is a directory", true, false};
}

// A name may hold them, so there is simply nothing at the path.
std::optional<Failure> ControlCharactersInTheName(const std::string& shown) { return NoSuchFile(shown); }

// The reason in the lower-case form of the tool's messages, and a missing
// file as it is: the file went with its folder.
std::optional<Failure> WorkingFolderGone(const std::string&) {
  return Failure{"getwd: no such file or directory", true, true};
}

bool NamesMayHoldControlCharacters() { return true; }

std::optional<std::filesystem::path> EndlessDevice() { return "/dev/zero"; }

bool MadeFifo(const std::filesystem::path& path) {
  if (mkfifo(path.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category(), "mkfifo");
  return true;
}

}  // namespace settings
