#include "token/key_file.h"

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/handle_windows.h"
#include "base/system_message_windows.h"
#include "base/utf16_windows.h"
#include "token/key_file_common.h"
#include "token/owner_only_security_windows.h"

namespace token {
namespace {

namespace fs = std::filesystem;

base::Error Failure(const char* operation, const std::string& path, DWORD code) {
  return KeyFileFailure(operation, path, base::WindowsReason(code));
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What the key path names now.
enum class Target {
  Missing,  // nothing yet: a new file, made whole beside it and moved in
  RegularFile,  // a file that this user may write: replaced by one made the same way
  Device,  // NUL, CON, a pipe: written into as it is
  Other,  // anything else (a folder, a link, a file with other names,
          // a file that may not be written, a missing folder): left to
          // the open in place, which writes it or gives the reason
};

// An open of the file for writing without writing, as the system judges it:
// the handle, or none and the reason. A file that this user may write but
// another program holds open without letting it be written (the sharing
// violation comes after the access check) can still be replaced when that
// program lets it be deleted: ReplaceFileW opens it for reading and
// deleting, sharing all, and so does the probe then.
struct WriteProbe {
  base::OwnedHandle handle;
  DWORD error = ERROR_SUCCESS;
};

WriteProbe ProbeForWriting(const std::wstring& name) {
  WriteProbe probe{base::OwnedHandle(
      CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr))};
  if (probe.handle.valid()) return probe;
  probe.error = GetLastError();
  if (probe.error != ERROR_SHARING_VIOLATION) return probe;
  probe.handle = base::OwnedHandle(CreateFileW(name.c_str(), GENERIC_READ | DELETE | SYNCHRONIZE, kShareAll,
                                               nullptr, OPEN_EXISTING, 0, nullptr));
  if (probe.handle.valid()) probe.error = ERROR_SUCCESS;
  return probe;
}

// Whether the name stands for a device in any folder (NUL, CON, COM1) or
// names one outright (\\.\pipe\...): its full form is then \\.\NAME.
bool NamesADevice(const std::wstring& name) {
  // Of any length: the program may use long paths.
  DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (size == 0) return false;
  std::wstring full(size, L'\0');
  DWORD length = GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
  return length > 0 && length < size && std::wstring_view(full.data(), length).starts_with(L"\\\\.\\");
}

Target Examine(const std::wstring& name) {
  if (name.empty() || !fs::path(name).has_filename()) return Target::Other;
  if (NamesADevice(name)) return Target::Device;
  DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return GetLastError() == ERROR_FILE_NOT_FOUND ? Target::Missing : Target::Other;
  }
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return Target::Other;
  // Writable by this user as the system judges it.
  base::OwnedHandle file = ProbeForWriting(name).handle;
  if (!file.valid()) return Target::Other;
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return Target::Device;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info) || info.nNumberOfLinks != 1) {
    return Target::Other;
  }
  return Target::RegularFile;
}

// The plain way: open (created with the owner-only access list, or
// truncated), write, close.
base::MaybeError WriteInPlace(const std::string& path, const std::wstring& name, const std::string& key,
                              bool device) {
  OwnerOnlySecurity security;
  if (!device && !security.get()) return Failure("open", path, security.error());
  base::OwnedHandle file(CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     security.get(), device ? OPEN_EXISTING : OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return Failure("open", path, GetLastError());
  if (GetFileType(file.get()) == FILE_TYPE_DISK && !SetEndOfFile(file.get())) {
    return Failure("open", path, GetLastError());
  }
  if (DWORD code = base::WriteAll(file.get(), key)) return Failure("write", path, code);
  if (DWORD code = file.Close()) return Failure("close", path, code);
  return std::nullopt;
}

// A new file beside the key file, with the owner-only access list, that is
// meant to take its place; deleted unless it did.
class ReplacementFile {
 public:
  ReplacementFile(const fs::path& folder, SECURITY_ATTRIBUTES* security) {
    for (unsigned attempt = 0; attempt < 100 && !file_.valid(); ++attempt) {
      name_ = (folder / (L".generatedKey-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                         std::to_wstring(GetTickCount64() % 1000000 + attempt)))
                  .wstring();
      file_ = base::OwnedHandle(CreateFileW(name_.c_str(), GENERIC_WRITE | WRITE_DAC, 0, security, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!file_.valid() && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    made_ = file_.valid();
  }
  ~ReplacementFile() {
    file_.Close();
    if (made_) DeleteFileW(name_.c_str());
  }
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // False when the folder takes no new file.
  bool valid() const { return made_; }
  HANDLE handle() const { return file_.get(); }
  DWORD Close() { return file_.Close(); }

  // The attributes of the file it replaces that a program may set (hidden,
  // system, archive, not indexed). ReplaceFileW merges them as well; set
  // here, they hold wherever it does not (Wine).
  bool KeepAttributesOf(const std::wstring& old) {
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    DWORD attributes = GetFileAttributesW(old.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if ((attributes & kKept) == 0) return true;
    FILE_BASIC_INFO basic{};  // times of 0 stay as they are
    basic.FileAttributes = attributes & kKept;
    return SetFileInformationByHandle(file_.get(), FileBasicInfo, &basic, sizeof basic);
  }

  // True once it has taken the place of a target that did not exist.
  bool MoveInto(const std::wstring& target) {
    if (!MoveFileExW(name_.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return false;
    made_ = false;
    return true;
  }

  // True once it has replaced the existing target. ReplaceFileW gives it
  // what the system keeps for that file: its attributes, access list,
  // encryption (an encrypted key file must not come back in clear), other
  // streams and creation time; without all of that it fails. The old file
  // leaves by way of a backup name, so that a move that fails half-way can
  // be undone, and is then deleted.
  bool Replace(const std::wstring& target) {
    std::wstring backup = name_ + L"-old";
    if (ReplaceFileW(target.c_str(), name_.c_str(), backup.c_str(), 0, nullptr, nullptr)) {
      made_ = false;
      DeleteFileW(backup.c_str());
      return true;
    }
    // The old file has its backup name, and the new one could not take its
    // place: the old one goes back.
    if (GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) MoveFileExW(backup.c_str(), target.c_str(), 0);
    return false;
  }

 private:
  std::wstring name_;
  base::OwnedHandle file_;
  bool made_ = false;
};

}  // namespace

base::MaybeError WriteKeyFile(const std::string& path, const std::string& key) {
  std::wstring name = base::Utf16FromUtf8(path);
  Target target = Examine(name);
  if (target == Target::Missing || target == Target::RegularFile) {
    OwnerOnlySecurity security;
    if (!security.get()) return Failure("open", path, security.error());
    ReplacementFile file(FolderOf(name), security.get());
    bool existing = target == Target::RegularFile;
    if (file.valid() && (!existing || file.KeepAttributesOf(name))) {
      // From here on a failure keeps the old key.
      if (DWORD code = base::WriteAll(file.handle(), key)) return Failure("write", path, code);
      // On disk before it takes the old key's place, so that a power cut
      // never leaves an empty key file.
      if (!FlushFileBuffers(file.handle())) return Failure("write", path, GetLastError());
      if (DWORD code = file.Close()) return Failure("close", path, code);
      if (existing ? file.Replace(name) : file.MoveInto(name)) return std::nullopt;
      // Another program (an editor, a log viewer, a sync client, a virus
      // scanner) may hold the old key file open without allowing it to be
      // deleted, though it allows writing: the replacement then fails,
      // while an open for writing works.
    }
    // No file can be made beside it, given the old one's attributes or put
    // in its place: the key is written in place instead, and any error
    // names the step of that write that failed.
  }
  return WriteInPlace(path, name, key, target == Target::Device);
}

base::MaybeError CheckKeyFileWritable(const std::string& path) {
  std::wstring name = base::Utf16FromUtf8(path);
  if (!name.empty() && NamesADevice(name)) return std::nullopt;
  // The write's own open, without creating: it fails for a folder, a file
  // that may not be written, a missing folder, as the write's would.
  WriteProbe probe = ProbeForWriting(name);
  if (probe.handle.valid()) return std::nullopt;
  if (probe.error != ERROR_FILE_NOT_FOUND) return Failure("open", path, probe.error);
  // A new file: its folder must let this user add one.
  base::OwnedHandle folder(CreateFileW(FolderOf(name).c_str(), FILE_ADD_FILE, kShareAll, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder.valid()) return Failure("open", path, GetLastError());
  return std::nullopt;
}

}  // namespace token
