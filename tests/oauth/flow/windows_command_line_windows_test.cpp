// The command line as Windows itself splits it again.
#include "oauth/flow/windows_command_line.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <shellapi.h>  // after <windows.h>, which it needs

#include <string>
#include <vector>

#include "base/local_memory_windows.h"
#include "base/utf16_windows.h"

namespace oauth::flow {
namespace {

TEST(WindowsCommandLine, SplitsBackIntoTheSameArguments) {
  // The plain program path comes first because CommandLineToArgvW reads the first argument by
  // simpler rules, in which a backslash does not escape a quote. The harder cases follow it.
  const std::vector<std::string> args = {"C:\\Windows\\System32\\rundll32.exe",
                                         "url.dll,FileProtocolHandler",
                                         "http://127.0.0.1:14565/oauth/callback?a=1&b=%22x%22",
                                         "",
                                         "two words",
                                         "say \"hi\"",
                                         "a\\\"b",
                                         "dir with space\\",
                                         "a\\\\b c",
                                         "tab\tand\vvt",
                                         "caf\xc3\xa9"};
  std::wstring line = base::Utf16FromUtf8(WindowsCommandLine(args));
  int count = 0;
  // The pointers and their strings share one block that the caller has to release with LocalFree,
  // so the strings are converted into back while split still holds it.
  base::LocalMemory<wchar_t*> split(CommandLineToArgvW(line.c_str(), &count));
  ASSERT_NE(split, nullptr);
  std::vector<std::string> back;
  for (int i = 0; i < count; ++i) back.push_back(base::Utf8FromUtf16(split.get()[i]));
  // Comparing whole vectors checks the count as well: a lost empty argument or a split "two words"
  // would fail here.
  EXPECT_EQ(back, args);
}

}  // namespace
}  // namespace oauth::flow
