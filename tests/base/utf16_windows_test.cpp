// The command line as wmain receives it, turned into UTF-8 once.
#include "base/utf16_windows.h"

#include <gtest/gtest.h>
// <windows.h> first: <shellapi.h> needs its types.
#include <windows.h>

#include <shellapi.h>

#include "base/local_memory_windows.h"

namespace base {
namespace {

TEST(Utf8Arguments, KeepEveryCharacterOfTheCommandLine) {
  int argc = 0;
  LocalMemory<wchar_t*> argv(
      CommandLineToArgvW(L"bq-authkey.exe -clientKey=\u00e9\xD83D\xDE00 \"-filePath=C:\\a b\\key\"", &argc));
  ASSERT_NE(argv, nullptr);
  auto arguments = Utf8Arguments(argc, argv.get());
  EXPECT_EQ(arguments, (std::vector<std::string>{"bq-authkey.exe", "-clientKey=\xc3\xa9\xf0\x9f\x98\x80",
                                                 "-filePath=C:\\a b\\key"}));
}

}  // namespace
}  // namespace base
