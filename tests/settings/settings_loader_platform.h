#pragma once

// Where loading the settings file differs because the system has its say
// (its reasons, the names and the files it allows):
// settings_loader_platform_posix.cpp, _windows.cpp.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace settings {

// A folder of its own for one case, under the system's temporary folder (the
// test support's own); removed with what it holds when the last holder goes.
std::shared_ptr<const std::filesystem::path> CaseFolder();

// What loading fails with: the error's whole text, or only how it starts
// where the reason is the system's own and not pinned; and whether it is a
// missing file, where that is pinned.
struct Failure {
  std::string text;
  bool whole = true;
  std::optional<bool> missing_file;
};

// The failures at `shown`, the path as the error shows it; nullopt where the
// system has no such case or where it is not pinned.
// Nothing at the path, or no folder on the way to it.
std::optional<Failure> NoSuchFile(const std::string& shown);
std::optional<Failure> NoSuchFolder(const std::string& shown);
// A file where a folder on the way should be.
std::optional<Failure> FileOnTheWay(const std::string& shown);
// A folder where the file should be.
std::optional<Failure> FolderForTheFile(const std::string& shown);
// A line feed and a tab in the name of a folder on the way, which is not there.
std::optional<Failure> ControlCharactersInTheName(const std::string& shown);
// The working folder removed while the process is in it (`shown` unused).
std::optional<Failure> WorkingFolderGone(const std::string& shown);

// Whether the names of files and folders may hold control characters.
bool NamesMayHoldControlCharacters();
// A device that reads without end, which a settings file may link to.
std::optional<std::filesystem::path> EndlessDevice();
// Makes a FIFO at the path; false where the system has no FIFOs in its folders.
bool MadeFifo(const std::filesystem::path& path);

}  // namespace settings
