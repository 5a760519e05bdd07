#include "settings_loader_platform.h"

#include <windows.h>

#include "base/system_message_windows.h"
#include "support/temp_folder_windows.h"

namespace settings {

std::shared_ptr<const std::filesystem::path> CaseFolder() {
  auto folder = std::make_shared<testing_support::TempFolder>();
  return {folder, &folder->path()};
}

// The system's messages, in whatever language they come: a missing file is
// told by the error code.
std::optional<Failure> NoSuchFile(const std::string& shown) {
  return Failure{"open " + shown + ": " + base::WindowsMessage(ERROR_FILE_NOT_FOUND), true, true};
}

std::optional<Failure> NoSuchFolder(const std::string& shown) {
  return Failure{"open " + shown + ": " + base::WindowsMessage(ERROR_PATH_NOT_FOUND), true, true};
}

// Not pinned on Windows.
std::optional<Failure> FileOnTheWay(const std::string&) { return std::nullopt; }

// The system refuses to open a folder as a file.
std::optional<Failure> FolderForTheFile(const std::string& shown) {
  return Failure{"open " + shown + ": ", false, false};
}

// The system refuses such a name, with a reason of its own.
std::optional<Failure> ControlCharactersInTheName(const std::string& shown) {
  return Failure{"open " + shown + ": ", false, std::nullopt};
}

// The system keeps a process's working folder from being removed.
std::optional<Failure> WorkingFolderGone(const std::string&) { return std::nullopt; }

bool NamesMayHoldControlCharacters() { return false; }

std::optional<std::filesystem::path> EndlessDevice() { return std::nullopt; }

bool MadeFifo(const std::filesystem::path&) { return false; }

}  // namespace settings
