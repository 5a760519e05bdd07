// The key writer on Windows against real files, under the real file system.
#include "token/key_file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <sddl.h>  // after <windows.h>, which it needs

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "access_list_windows.h"
#include "base/handle_windows.h"
#include "base/local_memory_windows.h"
#include "base/system_message_windows.h"
#include "base/utf16_windows.h"
#include "support/temp_folder_windows.h"

namespace token {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

const std::string kKey = "SECRET||||1//refresh";
const std::string kOldKey = "AN-OLDER-SECRET||||1//an-older-refresh-token";

std::string ReadFile(const std::string& name) {
  std::ifstream in(fs::path(base::Utf16FromUtf8(name)), std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::string& name, const std::string& content) {
  std::ofstream(fs::path(base::Utf16FromUtf8(name)), std::ios::binary) << content;
}

// Files that a write beside the key file left behind. (The C runtime's
// folder listing, under std::filesystem, takes no long paths.)
std::vector<std::string> LeftOvers(const fs::path& folder) {
  std::vector<std::string> found;
  WIN32_FIND_DATAW entry{};
  HANDLE first = FindFirstFileW((folder / L".generatedKey*").c_str(), &entry);
  if (first == INVALID_HANDLE_VALUE) return found;
  std::unique_ptr<void, decltype(&FindClose)> search(first, &FindClose);
  do {
    found.push_back(base::Utf8FromUtf16((folder / entry.cFileName).wstring()));
  } while (FindNextFileW(search.get(), &entry));
  return found;
}

// Wine keeps no access lists on files: it reports one made from the Unix
// permissions instead.
bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

TEST(KeyFile, WritesANewFileForTheUserSystemAndAdministratorsOnly) {
  TempFolder folder;
  std::string path = folder.Name(L"generatedKey-\u00e9");
  ASSERT_FALSE(WriteKeyFile(path, kKey));
  EXPECT_EQ(ReadFile(path), kKey);
  EXPECT_TRUE(LeftOvers(folder.path()).empty());
  AccessList access = AccessListOf(path);
  if (UnderWine()) {
    for (const auto& trustee : access.trustees) {
      EXPECT_TRUE(OwnerSystemAndAdministrators().contains(trustee)) << trustee;
    }
    EXPECT_TRUE(access.trustees.contains(CurrentUser()));
  } else {
    EXPECT_TRUE(access.is_protected);
    EXPECT_EQ(access.trustees, OwnerSystemAndAdministrators());
  }
}

TEST(KeyFile, ReplacesAnExistingKeyWhole) {
  TempFolder folder;
  std::string path = folder.Name(L"generatedKey");
  WriteFile(path, "an older and much longer key than the new one||||refresh");
  ASSERT_FALSE(WriteKeyFile(path, kKey));
  EXPECT_EQ(ReadFile(path), kKey);
  EXPECT_TRUE(LeftOvers(folder.path()).empty());
}

TEST(KeyFile, ReplacedFileKeepsItsAccessList) {
  if (UnderWine()) GTEST_SKIP() << "Wine keeps no access lists on files";
  TempFolder folder;
  std::string path = folder.Name(L"generatedKey");
  std::wstring list = L"D:P(A;;FA;;;" + base::Utf16FromUtf8(CurrentUser()) + L")(A;;FR;;;WD)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(list.c_str(), SDDL_REVISION_1, &descriptor,
                                                                   nullptr));
  base::LocalMemory<void> owned_descriptor(descriptor);
  SECURITY_ATTRIBUTES shared_for_reading{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  base::OwnedHandle old(CreateFileW(base::Utf16FromUtf8(path).c_str(), GENERIC_WRITE, 0, &shared_for_reading,
                                    CREATE_NEW, 0, nullptr));
  ASSERT_TRUE(old.valid());
  old.Close();
  ASSERT_FALSE(WriteKeyFile(path, kKey));
  EXPECT_EQ(ReadFile(path), kKey);
  AccessList access = AccessListOf(path);
  EXPECT_TRUE(access.is_protected);
  EXPECT_EQ(access.trustees, (std::set<std::string>{CurrentUser(), "S-1-1-0"}));
}

// Editors, log viewers, sync clients and virus scanners hold files open
// while letting others read them, and often write or delete them.
TEST(KeyFile, WhatAnotherProgramHoldsOpenIsReplacedOrWrittenAsItAllows) {
  struct Case {
    const char* holder;
    DWORD sharing;  // what the holder lets others do
    std::string afterwards;  // the file's content
    bool fails;  // with the open's sharing violation
    std::string held;  // what the holder reads through its handle afterwards
  };
  const Case cases[] = {
      // Replaced: the holder keeps the old file.
      {"reading, sharing reading and deleting", FILE_SHARE_READ | FILE_SHARE_DELETE, kKey, false, kOldKey},
      {"reading, sharing all", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, kKey, false, kOldKey},
      // Written in place: the holder reads the new key.
      {"reading, sharing reading and writing", FILE_SHARE_READ | FILE_SHARE_WRITE, kKey, false, kKey},
      {"reading, sharing reading only", FILE_SHARE_READ, kOldKey, true, kOldKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.holder);
    TempFolder folder;
    std::string path = folder.Name(L"generatedKey");
    WriteFile(path, kOldKey);  // longer: a write without truncation would show
    base::OwnedHandle holder(CreateFileW(base::Utf16FromUtf8(path).c_str(), GENERIC_READ, c.sharing, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder.valid());
    auto error = WriteKeyFile(path, kKey);
    if (c.fails) {
      ASSERT_TRUE(error);
      EXPECT_EQ(error->text, "open " + path + ": " + base::WindowsReason(ERROR_SHARING_VIOLATION));
    } else {
      EXPECT_FALSE(error) << error->text;
    }
    char held[128];
    DWORD n = 0;
    SetFilePointer(holder.get(), 0, nullptr, FILE_BEGIN);
    EXPECT_TRUE(::ReadFile(holder.get(), held, sizeof held, &n, nullptr));
    EXPECT_EQ(std::string(held, n), c.held);
    holder.Close();
    EXPECT_EQ(ReadFile(path), c.afterwards);
    EXPECT_TRUE(LeftOvers(folder.path()).empty());
  }
}

// ReplaceFileW gives the new file the old one's attributes, access list,
// encryption, streams and creation time; what Wine shows is the attributes.
TEST(KeyFile, ReplacedFileKeepsItsAttributes) {
  const DWORD kinds[] = {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM};
  for (DWORD attributes : kinds) {
    SCOPED_TRACE(attributes);
    TempFolder folder;
    std::string path = folder.Name(L"generatedKey");
    WriteFile(path, kOldKey);
    std::wstring name = base::Utf16FromUtf8(path);
    ASSERT_TRUE(SetFileAttributesW(name.c_str(), attributes));
    ASSERT_FALSE(WriteKeyFile(path, kKey));
    EXPECT_EQ(ReadFile(path), kKey);
    EXPECT_EQ(GetFileAttributesW(name.c_str()) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), attributes);
    EXPECT_TRUE(LeftOvers(folder.path()).empty());
  }
}

// The names in a folder, to see that a check made nothing.
std::set<std::wstring> Names(const fs::path& folder) {
  std::set<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().wstring());
  return names;
}

// Before the person signs in, the check says what the write's open would
// say, and makes nothing.
TEST(KeyFile, CheckBeforehandGivesTheWritesOwnErrorAndMakesNothing) {
  TempFolder folder;
  folder.Write(L"existing", kOldKey);
  folder.Write(L"file", "x");
  folder.Write(L"read-only", kOldKey);
  ASSERT_TRUE(SetFileAttributesW((folder.path() / L"read-only").c_str(), FILE_ATTRIBUTE_READONLY));
  folder.Write(L"held", kOldKey);
  base::OwnedHandle holder(CreateFileW((folder.path() / L"held").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder.valid());
  folder.Write(L"held-deletable", kOldKey);
  base::OwnedHandle deletable_holder(CreateFileW((folder.path() / L"held-deletable").c_str(), GENERIC_READ,
                                                 FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                                 0, nullptr));
  ASSERT_TRUE(deletable_holder.valid());
  struct Case {
    std::string path;
    std::optional<DWORD> code;  // ERROR_SUCCESS when the key can be written; none: as the write finds
  };
  const Case cases[] = {
      {folder.Name(L"new"), ERROR_SUCCESS},
      {folder.Name(L"existing"), ERROR_SUCCESS},
      {folder.Name(L"held-deletable"), ERROR_SUCCESS},
      {"NUL", ERROR_SUCCESS},
      {folder.Name(L"missing\\generatedKey"), ERROR_PATH_NOT_FOUND},
      {folder.Name(L"file\\generatedKey"), ERROR_PATH_NOT_FOUND},
      {folder.Name(L""), ERROR_ACCESS_DENIED},  // the folder itself
      {folder.Name(L"read-only"), std::nullopt},  // refused on Windows; Wine lets root write it
      {folder.Name(L"held"), ERROR_SHARING_VIOLATION},
  };
  const auto before = Names(folder.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto check = CheckKeyFileWritable(c.path);
    EXPECT_EQ(Names(folder.path()), before);
    EXPECT_EQ(ReadFile(folder.Name(L"existing")), kOldKey);
    if (c.code) {
      EXPECT_EQ(check ? check->text : "",
                *c.code == ERROR_SUCCESS ? "" : "open " + c.path + ": " + base::WindowsReason(*c.code));
    }
    if (c.code != ERROR_SUCCESS) {
      auto write = WriteKeyFile(c.path, kKey);
      EXPECT_EQ(write ? write->text : "", check ? check->text : "") << "the write disagrees";
    }
  }
}

// A line feed in the path cannot start a line that looks like a logger line.
TEST(KeyFile, ErrorsShowThePathsLineFeedsAndTabsEscaped) {
  TempFolder folder;
  std::string path = folder.Name(L"missing\n2026/01/01 00:00:00 forged\t\\generatedKey");
  auto write = WriteKeyFile(path, kKey);
  auto check = CheckKeyFileWritable(path);
  std::string shown = folder.Name(L"missing\\x0a2026/01/01 00:00:00 forged\\x09\\generatedKey");
  for (const auto& error : {write, check}) {
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->text.starts_with("open " + shown + ": ")) << error->text;
    EXPECT_EQ(error->text.find_first_of("\n\t"), std::string::npos) << error->text;
  }
}

// The program's manifest declares it long-path aware; Windows then lifts
// the old limit of 260 characters where LongPathsEnabled is set (Wine has
// no such limit).
TEST(KeyFile, WritesAKeyFileBeyondTheOldPathLimit) {
  using Query = BOOLEAN(WINAPI*)();
  auto enabled = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlAreLongPathsEnabled")));
  if (enabled && !enabled()) GTEST_SKIP() << "long paths are not enabled on this system";
  TempFolder folder;
  fs::path deep = folder.path();
  for (wchar_t part = L'a'; part < L'h'; ++part) deep /= std::wstring(40, part);
  fs::create_directories(deep);
  std::string path = base::Utf8FromUtf16((deep / L"generatedKey").wstring());
  ASSERT_GT(path.size(), 300u);
  ASSERT_FALSE(WriteKeyFile(path, kKey));
  EXPECT_EQ(ReadFile(path), kKey);
  EXPECT_TRUE(LeftOvers(deep).empty());
  // Taken down by hand, for the same reason.
  DeleteFileW(base::Utf16FromUtf8(path).c_str());
  for (; deep != folder.path(); deep = deep.parent_path()) RemoveDirectoryW(deep.c_str());
}

TEST(KeyFile, ReportsTheOperationThePathAndTheSystemsReason) {
  TempFolder folder;
  struct Case {
    std::string path;
    DWORD code;
  };
  const Case cases[] = {
      {folder.Name(L"missing\\generatedKey"), ERROR_PATH_NOT_FOUND},
      {folder.Name(L""), ERROR_ACCESS_DENIED},  // the folder itself
  };
  for (const auto& c : cases) {
    auto error = WriteKeyFile(c.path, kKey);
    ASSERT_TRUE(error) << c.path;
    EXPECT_EQ(error->text, "open " + c.path + ": " + base::WindowsReason(c.code));
  }
  EXPECT_TRUE(LeftOvers(folder.path()).empty());
}

TEST(KeyFile, WritesIntoTheNullDeviceInPlace) {
  TempFolder folder;
  fs::path previous = fs::current_path();
  fs::current_path(folder.path());
  auto error = WriteKeyFile("NUL", kKey);
  fs::current_path(previous);
  EXPECT_FALSE(error) << error->text;
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(KeyFile, WritesIntoANamedPipeInPlace) {
  std::wstring name = L"\\\\.\\pipe\\key-file-test-" + std::to_wstring(GetCurrentProcessId());
  base::OwnedHandle server(
      CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr));
  ASSERT_TRUE(server.valid());
  auto error = WriteKeyFile(base::Utf8FromUtf16(name), kKey);
  EXPECT_FALSE(error) << error->text;
  char received[64];
  DWORD n = 0;
  ASSERT_TRUE(::ReadFile(server.get(), received, sizeof received, &n, nullptr));
  EXPECT_EQ(std::string(received, n), kKey);
}

}  // namespace
}  // namespace token
