#include "token/key_file.h"

#include <windows.h>
#include <aclapi.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/handle_windows.h"
#include "base/local_memory_windows.h"
#include "base/system_message_windows.h"
#include "base/utf16_windows.h"
#include "token/owner_only_security_windows.h"

namespace token {
namespace {

namespace fs = std::filesystem;

base::Error Failure(const char* operation, const std::string& path, DWORD code) {
  return {std::string(operation) + " " + path + ": " + base::WindowsReason(code)};
}

// What the key path names now.
enum class Target {
  Missing,      // nothing yet: a new file, made whole beside it and moved in
  RegularFile,  // a file that this user may write: replaced the same way
  Device,       // NUL, CON, a pipe: written into as it is
  Other,        // anything else (a folder, a link, a file with other names,
                // a file that may not be written, a missing folder): left to
                // the open in place, which writes it or gives the reason
};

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
  base::OwnedHandle probe(CreateFileW(name.c_str(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, 0, nullptr));
  if (!probe.valid()) return Target::Other;
  if (GetFileType(probe.get()) != FILE_TYPE_DISK) return Target::Device;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(probe.get(), &info) || info.nNumberOfLinks != 1) {
    return Target::Other;
  }
  return Target::RegularFile;
}

// The plain way: open (created with the owner-only access list, or
// truncated), write, close.
base::MaybeError WriteInPlace(const std::string& path, const std::wstring& name,
                                 const std::string& key, bool device) {
  OwnerOnlySecurity security;
  if (!device && !security.get()) return Failure("open", path, security.error());
  base::OwnedHandle file(CreateFileW(name.c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, security.get(),
                                        device ? OPEN_EXISTING : OPEN_ALWAYS,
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
      file_ = base::OwnedHandle(CreateFileW(name_.c_str(), GENERIC_WRITE | WRITE_DAC, 0, security,
                                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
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

  // The same access list as the file it replaces, as a write in place would
  // leave it: its own entries, and the folder's inherited ones unless it
  // was protected from them.
  bool KeepAccessListOf(const std::wstring& old) {
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(old.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS) {
      return false;
    }
    base::LocalMemory<void> owned(descriptor);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(descriptor, &control, &revision)) return false;
    SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION |
                                ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                                               : UNPROTECTED_DACL_SECURITY_INFORMATION);
    return SetSecurityInfo(file_.get(), SE_FILE_OBJECT, what, nullptr, nullptr, list, nullptr) ==
           ERROR_SUCCESS;
  }

  // True once it has replaced the target.
  bool MoveOver(const std::wstring& target) {
    if (!MoveFileExW(name_.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return false;
    }
    made_ = false;
    return true;
  }

 private:
  std::wstring name_;
  base::OwnedHandle file_;
  bool made_ = false;
};

fs::path FolderOf(const fs::path& name) {
  return name.has_parent_path() ? name.parent_path() : fs::path(L".");
}

}  // namespace

base::MaybeError WriteKeyFile(const std::string& path, const std::string& key) {
  std::wstring name = base::Utf16FromUtf8(path);
  Target target = Examine(name);
  if (target == Target::Missing || target == Target::RegularFile) {
    OwnerOnlySecurity security;
    if (!security.get()) return Failure("open", path, security.error());
    ReplacementFile file(FolderOf(name), security.get());
    if (file.valid() && (target == Target::Missing || file.KeepAccessListOf(name))) {
      // From here on a failure keeps the old key.
      if (DWORD code = base::WriteAll(file.handle(), key)) return Failure("write", path, code);
      // On disk before it takes the old key's place, so that a power cut
      // never leaves an empty key file.
      if (!FlushFileBuffers(file.handle())) return Failure("write", path, GetLastError());
      if (DWORD code = file.Close()) return Failure("close", path, code);
      if (file.MoveOver(name)) return std::nullopt;
      // Another program (an editor, a log viewer, a sync client, a virus
      // scanner) may hold the old key file open without allowing it to be
      // replaced, though it allows writing: the move then fails with a
      // refusal or a sharing violation, while an open for writing works.
    }
    // No file can be made beside it, given the old one's access list or
    // moved over it: the key is written in place instead, and any error
    // names the step of that write that failed.
  }
  return WriteInPlace(path, name, key, target == Target::Device);
}

}  // namespace token
