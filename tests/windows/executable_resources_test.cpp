// What bq-authkey.exe carries for Windows: its application manifest, which
// the system reads when the program starts, and the version information
// that Explorer's Properties and inventory tools show.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "base/utf16_windows.h"

namespace {

// HMODULE is a pointer type, so unique_ptr can hold it and unload the module on every return path.
struct FreeModule {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};

// The resource's bytes, or nothing.
std::string Resource(const wchar_t* exe, const wchar_t* type, const wchar_t* name) {
  // Loaded as data, the executable is only mapped for reading its resources; none of its code
  // runs.
  std::unique_ptr<std::remove_pointer_t<HMODULE>, FreeModule> module(
      LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  if (!module) return {};
  HRSRC found = FindResourceW(module.get(), name, type);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(module.get(), found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return {};
  // The locked bytes belong to the module, so they are copied into the string before the module is
  // unloaded on return.
  return std::string(static_cast<const char*>(bytes), SizeofResource(module.get(), found));
}

// A file that cannot be opened gives an empty string. The manifest test still fails then, because
// it has already asserted that the embedded manifest is not empty.
std::string FileContent(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

const std::wstring kExe = base::Utf16FromUtf8(BQ_AUTHKEY_EXE);

TEST(ExecutableResources, ManifestIsEmbeddedWhereTheSystemLooksForIt) {
  // RT_MANIFEST and CREATEPROCESS_MANIFEST_RESOURCE_ID, as wide names.
  std::string manifest = Resource(kExe.c_str(), MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
  ASSERT_FALSE(manifest.empty()) << BQ_AUTHKEY_EXE;
  EXPECT_EQ(manifest, FileContent(BQ_AUTHKEY_MANIFEST));
  // The comparison above only proves that the file was embedded unchanged. These searches also
  // fail if a setting is dropped from the manifest file itself. They match the exact text,
  // including spacing and attribute order.
  for (
      const char* setting : {
          R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
          R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",
          R"(<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>)",
      }) {
    EXPECT_NE(manifest.find(setting), std::string::npos) << setting;
  }
}

// The test programs carry the same manifest. The system believes it: a
// program that does not declare Windows 10 is told it runs on Windows 8.
TEST(ExecutableResources, SystemTakesTheManifestsWordForWindows10) {
  OSVERSIONINFOW version{};
  // GetVersionExW fails unless the structure's size is filled in first.
  version.dwOSVersionInfoSize = sizeof version;
#ifdef _MSC_VER
#pragma warning(suppress : 4996)  // deprecated for exactly this behaviour
#endif
  ASSERT_TRUE(GetVersionExW(&version));
  // Without the manifest's declaration the system would report 6.2, so the major version is enough
  // to tell the two apart.
  EXPECT_EQ(version.dwMajorVersion, 10u);
}

std::string VersionString(const std::vector<char>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  // The eight hex digits select the string table by language and code page. Strings stored under
  // another pair are not found and come back as "(none)".
  std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) return "(none)";
  // The length counts characters including the terminating null, which is dropped here. The check
  // for zero above keeps the subtraction from wrapping around.
  return base::Utf8FromUtf16(std::wstring(static_cast<const wchar_t*>(value), length - 1));
}

TEST(ExecutableResources, VersionInformationNamesTheProgramAndItsVersion) {
  DWORD size = GetFileVersionInfoSizeW(kExe.c_str(), nullptr);
  ASSERT_GT(size, 0u) << GetLastError();
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(kExe.c_str(), 0, size, info.data()));
  EXPECT_EQ(VersionString(info, L"ProductName"), "bq-authkey");
  EXPECT_EQ(VersionString(info, L"FileDescription"), BQ_AUTHKEY_DESCRIPTION);
  EXPECT_EQ(VersionString(info, L"FileVersion"), BQ_AUTHKEY_VERSION);
  EXPECT_EQ(VersionString(info, L"ProductVersion"), BQ_AUTHKEY_VERSION);
  EXPECT_EQ(VersionString(info, L"OriginalFilename"), "bq-authkey.exe");

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The path "\" selects the fixed binary block, which is stored apart from the strings and could
  // disagree with them. The pointer leads into info, so info must outlive it and nothing is freed.
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // Each 32-bit half packs two 16-bit numbers: 1.2.3 is stored as 0x00010002 and 0x00030000. The
  // fourth number is not compared.
  std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                        std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                        std::to_string(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(numbers, BQ_AUTHKEY_VERSION);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

}  // namespace
